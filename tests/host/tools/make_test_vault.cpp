// make_test_vault PATH PASSWORD DATA_JSON: writes a vault file holding the
// records of DATA_JSON ({"records":[...],"folders":[...]}) for the browser
// test, which has no other way to seal one. DATA_JSON "-" reads it from
// standard input, for data beyond the size of one command-line argument.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "core/base/error.h"
#include "core/vault/record_json.h"
#include "tests/support/vault_builder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_test_vault PATH PASSWORD DATA_JSON|-\n", stderr);
    return 2;
  }
  std::string json = argv[3];
  if (json == "-") json.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  auto data = quillock::vault_data_from_json(json);
  if (!data) {
    std::fprintf(stderr, "make_test_vault: bad data: %s\n", data.error().to_string().c_str());
    return 2;
  }
  // A failure ends the program with its reason and a nonzero status.
  quillock::test_support::write_test_vault(argv[1], argv[2], *data);
  return 0;
}
