# The program's identity and its update source, in one place. The version is
# the project's (root CMakeLists.txt), the identifier the core's;
# app/identity.h.in turns these values into the header app/identity.h that
# the programs include.

set(QUILLOCK_PRODUCT_NAME "匣守星 Quillock")
# The identifier is the core's kAppIdentifier, which names the settings
# folder: it is written only there, and read here for the desktop entry and
# the icons (app/identity.h refers to the constant itself).
file(STRINGS ${PROJECT_SOURCE_DIR}/core/config/config_file.h identifier_line
     REGEX "^inline constexpr std::string_view kAppIdentifier = \"[a-z0-9.]+\";$")
if(NOT identifier_line MATCHES "\"([a-z0-9.]+)\"")
  message(FATAL_ERROR "kAppIdentifier not found in core/config/config_file.h")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/config/config_file.h)
set(QUILLOCK_IDENTIFIER "${CMAKE_MATCH_1}")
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

configure_file(${PROJECT_SOURCE_DIR}/app/identity.h.in
               ${PROJECT_BINARY_DIR}/generated/app/identity.h @ONLY)
add_library(quillock_identity INTERFACE)
target_include_directories(quillock_identity INTERFACE ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(quillock_identity INTERFACE quillock_core)
