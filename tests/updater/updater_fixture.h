/*
 * Provides shared scaffolding for the updater tests: a fresh temporary folder per test with two
 * minisign key pairs and a www/ tree, served by a Python loopback server. Helpers put files, sign
 * them, and build URLs, Update values and an UpdaterConfig aimed at that server. SetUp must finish
 * before any helper is used, because url() needs the port the server reports and config() reads
 * the main public key file. TearDown stops the server and deletes the folder, so nothing a test
 * writes outlives it.
 */
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/text/base64.h"
#include "shell/updater/updater.h"

namespace quillock::shell::updater::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the whole file in binary; a file that cannot be opened yields an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& file, std::string_view text) {
  // Parent folders are created first, so put() accepts nested names.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string base64_of(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A temporary folder with two minisign key pairs ("main" and "other") made
// by Debian's minisign, and the loopback server (serve.py) serving www/.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillock-updater-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the created path.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "www");
    for (const char* key : {"main", "other"}) {
      // -W leaves the secret keys without a password, so sign() never stops at a prompt.
      ASSERT_EQ(
          run("minisign -G -W -p " + key_path(key, "pub") + " -s " + key_path(key, "key") + " >/dev/null"),
          0);
    }
    // exec makes python the popen child itself rather than a shell wrapping it.
    server_ = ::popen(
        ("exec python3 " + std::string(QUILLOCK_UPDATER_TEST_DIR) + "/serve.py " + (dir_ / "www").string())
            .c_str(),
        "r");
    ASSERT_NE(server_, nullptr);
    // The server's first output is "<port> <pid>". fscanf blocks until it arrives, so the server
    // is listening before any test runs.
    ASSERT_EQ(std::fscanf(server_, "%d %d", &port_, &server_pid_), 2);
  }

  void TearDown() override {
    if (server_ != nullptr) {
      // SIGTERM comes first, because pclose waits for the child to exit and a running server would
      // block it.
      if (server_pid_ > 0) ::kill(server_pid_, SIGTERM);
      ::pclose(server_);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // Returns the command's exit code, or -1 when it did not exit normally, for example when
    // killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string key_path(std::string_view key, std::string_view ext) const {
    return (dir_ / fmt::format("{}.{}", key, ext)).string();
  }

  // The base64 of the signature file that `key` makes for www/<name>.
  std::string sign(const std::string& name, const std::string& trusted_comment, std::string_view key = "main",
                   bool legacy = false) {
    const fs::path file = dir_ / "www" / name;
    // The .minisig file is written outside www/, so the server never serves it.
    const fs::path sig = dir_ / (name + ".minisig");
    // -t sets the trusted comment, e.g. "version:1.0.3", which the updater compares with the
    // announced version; legacy adds -l.
    const int rc = run(fmt::format("minisign -S {} -s {} -m {} -x {} -t '{}' >/dev/null", legacy ? "-l" : "",
                                   key_path(key, "key"), file.string(), sig.string(), trusted_comment));
    EXPECT_EQ(rc, 0);
    // The whole .minisig text is returned in base64, the same encoding config() uses for the
    // public key.
    return base64_of(read_text(sig));
  }

  void put(const std::string& name, std::string_view content) { write_text(dir_ / "www" / name, content); }

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

  // An update of the running 1.0.2 to `version`, served from `path`.
  Update update(std::string_view path, std::string signature, std::string version = "1.0.3") const {
    Update u;
    u.current_version = "1.0.2";
    u.version = std::move(version);
    u.download_url = url(path);
    u.signature = std::move(signature);
    return u;
  }

  UpdaterConfig config(std::string_view endpoint_path = "/latest.json") const {
    UpdaterConfig c;
    c.endpoint = url(endpoint_path);
    c.pubkey = base64_of(read_text(key_path("main", "pub")));
    c.current_version = "1.0.2";
    c.arch = "x86_64";
    c.user_agent = "quillock-updater/1.0.2";
    // The cache sits inside dir_, so TearDown removes it with everything else.
    c.cache_dir = dir_ / "cache" / "com.nelka.quillock";
    return c;
  }

  // "<path>\t<Accept>\t<User-Agent>" for each request the server saw.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    // The server appends one line per request to www/requests.log; before any request the file is
    // missing and the list is empty.
    std::istringstream in(read_text(dir_ / "www" / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  FILE* server_ = nullptr;
  int port_ = 0;
  int server_pid_ = 0;
};

}  // namespace quillock::shell::updater::testing
