/*
 * Sets the core size limit to zero and marks the process not dumpable.
 */
#include "core/base/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillock {

void disable_core_dumps() {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace quillock
