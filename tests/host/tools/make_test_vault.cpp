// make_test_vault PATH PASSWORD DATA_JSON: writes a vault file holding the
// records of DATA_JSON ({"records":[...],"folders":[...]}) for the browser
// test, which has no other way to seal one.

#include <cstdio>

#include "core/base/error.h"
#include "core/vault/record_json.h"
#include "tests/support/vault_builder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_test_vault PATH PASSWORD DATA_JSON\n", stderr);
    return 2;
  }
  auto data = quillock::vault_data_from_json(argv[3]);
  if (!data) {
    std::fprintf(stderr, "make_test_vault: bad data: %s\n", data.error().to_string().c_str());
    return 2;
  }
  // A failure ends the program with its reason and a nonzero status.
  quillock::test_support::write_test_vault(argv[1], argv[2], *data);
  return 0;
}
