/*
 * Checks the two texts the shell hands the web view: the Content-Security-Policy built from an
 * update URL and script hashes, and the two halves of the bridge script.
 */
#include "shell/bridge/content_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge/bridge_script.h"

namespace quillock::shell {
namespace {

TEST(ContentPolicyTest, ExactFormWithScriptHashes) {
  const std::vector<std::string> hashes = {script_hash_source(""), script_hash_source("a")};
  // The update URL is added to `connect-src` after the fixed sources, and the hashes follow
  // `'self'` in `script-src` in the order given.
  EXPECT_EQ(content_security_policy("https://updates.example.invalid", hashes),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: "
            "quillock://localhost; connect-src 'self' ipc: quillock-ipc://localhost "
            "https://updates.example.invalid; script-src 'self' "
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=' "
            "'sha256-ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs='");
}

TEST(BridgeScriptTest, OnlyTheIsolatedHalfCarriesTheKeyAndBothCheckTheirDocument) {
  const std::string isolated = isolated_bridge_script("cafe01");
  const std::string page = page_bridge_script();
  // The key appears only in the isolated half, quoted into a `const`.
  EXPECT_NE(isolated.find("const key = 'cafe01';"), std::string::npos);
  // The page half has no `key` anywhere, and no `messageHandlers`.
  EXPECT_EQ(page.find("key"), std::string::npos);
  EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
  for (const std::string& script : {isolated, page}) {
    // Both halves name the page origin, reject framing, and use the same request and reply message
    // types.
    EXPECT_NE(script.find("'quillock://localhost'"), std::string::npos);
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
    EXPECT_NE(script.find("'quillock-bridge-request'"), std::string::npos);
    EXPECT_NE(script.find("'quillock-bridge-reply'"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos);
  }
}

}  // namespace
}  // namespace quillock::shell
