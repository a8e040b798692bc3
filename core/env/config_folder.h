#pragma once

#include <filesystem>
#include <optional>

namespace quillock {

// Where the per-user settings of desktop programs live. The settings module
// appends the application's own folder and file name.
class ConfigFolder {
 public:
  virtual ~ConfigFolder() = default;
  // The base folder, or nullopt when the platform cannot name one.
  virtual std::optional<std::filesystem::path> base_dir() const = 0;
};

// The XDG base directory: $XDG_CONFIG_HOME when it holds an absolute path,
// else $HOME/.config. Read from the environment on every call.
class XdgConfigFolder final : public ConfigFolder {
 public:
  std::optional<std::filesystem::path> base_dir() const override;
};

// A fixed folder (tests, tools).
class FixedConfigFolder final : public ConfigFolder {
 public:
  explicit FixedConfigFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::optional<std::filesystem::path> base_dir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace quillock
