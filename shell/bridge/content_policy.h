#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillock::shell {

// The page's content security policy: the stored files and the command
// bridge of our two local origins, the update server's origin for
// connections, and for scripts the page's own files plus the listed
// 'sha256-...' sources of the shell's initialisation scripts. Why each
// source is there: doc/bridge-protocol.md.
std::string content_security_policy(std::string_view update_origin,
                                    std::span<const std::string> script_hashes);

// 'sha256-<base64 of the SHA-256 of script>', quotes included.
std::string script_hash_source(std::string_view script);

}  // namespace quillock::shell
