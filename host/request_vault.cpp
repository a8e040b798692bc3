#include "host/request_vault.h"

#include <string>

#include "host/texts.h"

namespace quillock::host {

Result<UnlockedVault> open_request_vault(std::string_view path, std::string_view password) {
  // The system call would stop at the NUL and open a different file than the
  // one named; refuse the path instead, as the platform's own file API does.
  if (path.find('\0') != std::string_view::npos) return fail(AppError::io(std::string(kNulInPathText)));
  return open_vault_file(std::string(path), password);
}

}  // namespace quillock::host
