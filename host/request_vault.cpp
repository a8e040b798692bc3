/*
 * Copies the path into a std::string and passes both arguments on to open_vault_file.
 */
#include "host/request_vault.h"

#include <string>

namespace quillock::host {

Result<UnlockedVault> open_request_vault(std::string_view path, std::string_view password) {
  return open_vault_file(std::string(path), password);
}

}  // namespace quillock::host
