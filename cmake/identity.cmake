# The program's identity and its update source, in one place. The version is
# the project's (root CMakeLists.txt). core/env/identity.h.in turns name,
# version and identifier into the core's header core/env/identity.h;
# app/identity.h.in adds the update source for the programs in app/identity.h.

set(QUILLOCK_PRODUCT_NAME "匣守星 Quillock")
# Names the per-user folders (the core's settings folder among them), the
# desktop entry and the icons.
set(QUILLOCK_IDENTIFIER "com.nelka.quillock")
set(QUILLOCK_DESCRIPTION "离线 AES-256 密码管理器")

# The update server's https origin: the update endpoint is this origin
# followed by /downloads/quillock/latest.json, and it ends the page's content
# security policy. The default is a reserved name that never resolves.
set(QUILLOCK_UPDATE_ORIGIN "https://updates.quillock.invalid" CACHE STRING
  "Origin (https://host[:port], no path) of the update server")
# The base64 of the minisign public key file (comment line and key line)
# that signs updates. The default key's secret half was discarded when it
# was made, so nothing can be signed for it.
set(QUILLOCK_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjc0RkFCNTIyQzU1Qjk4MQpSV1NCdVZVc1VxdFB0d3k0NUZHcDN4MzVFZzVaeTFRKzNYb3RwM2huSzBKNHhWTm5IMklhNnlEawo="
  CACHE STRING "Base64 of the minisign public key file that signs updates")
# The kind of package this build is shipped as; the updater picks the
# "linux-<arch>-<kind>" entry of a release when it is known.
set(QUILLOCK_BUNDLE_TYPE "unknown" CACHE STRING "Package kind of this build (unknown unless packaged)")

if(NOT QUILLOCK_UPDATE_ORIGIN MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "QUILLOCK_UPDATE_ORIGIN must be an https origin without a path, "
                      "such as https://updates.example.org (got \"${QUILLOCK_UPDATE_ORIGIN}\")")
endif()
string(LENGTH "${QUILLOCK_UPDATE_PUBKEY}" pubkey_length)
if(NOT pubkey_length EQUAL 152 OR NOT QUILLOCK_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "QUILLOCK_UPDATE_PUBKEY must be the 152-character base64 of a minisign "
                      "public key file (base64 -w0 key.pub)")
endif()
if(NOT QUILLOCK_BUNDLE_TYPE MATCHES "^[a-z0-9]+$")
  message(FATAL_ERROR "QUILLOCK_BUNDLE_TYPE must be a short lower-case name such as deb or unknown")
endif()
set(QUILLOCK_UPDATE_ENDPOINT "${QUILLOCK_UPDATE_ORIGIN}/downloads/quillock/latest.json")

configure_file(${PROJECT_SOURCE_DIR}/core/env/identity.h.in
               ${PROJECT_BINARY_DIR}/generated/core/env/identity.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/app/identity.h.in
               ${PROJECT_BINARY_DIR}/generated/app/identity.h @ONLY)
add_library(quillock_identity INTERFACE)
target_include_directories(quillock_identity INTERFACE ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(quillock_identity INTERFACE quillock_core)
