#pragma once

#include <memory>

#include "shell/bridge/facility.h"
#include "shell/updater/updater.h"

namespace quillock::shell {

// The updater before the page: "updater.check" answers the update object or
// null; "updater.download" fetches and verifies the package of the update
// found last, reporting Started, Progress and Finished over the channel
// `onEvent`; "updater.install" starts the verified installer and ends the
// program with code 0; "updater.download_and_install" does both. They run
// in order on the facility's own thread; failures reject with the updater's
// texts.
std::unique_ptr<Facility> make_updater_facility(ShellHost& host, updater::UpdaterConfig config);

}  // namespace quillock::shell
