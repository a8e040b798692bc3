// Build tool: compresses the files of a folder (and named extra files) with
// brotli into a C++ source that defines quillock::app::stored_assets().
//
//   quillock-embed-assets --out table.cpp --dir ui-dist
//       [--extra /icon.png=app/icons/quillock-1024.png]... [--require /index.html]...
//
// The table is sorted by path. The tool fails, writing nothing, when the
// folder is missing or empty, when a required path is absent, or when two
// files would be served under one path: a program without its page must not
// build.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace fs = std::filesystem;

namespace {

struct Source {
  std::string path;  // as the page asks for it: "/assets/index.js"
  fs::path file;
};

std::string_view content_type(std::string_view path) {
  static const std::map<std::string_view, std::string_view> kTypes = {
      {".html", "text/html"},  {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},    {".json", "application/json"}, {".map", "application/json"},
      {".png", "image/png"},   {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"}, {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},    {".txt", "text/plain"},        {".wasm", "application/wasm"},
  };
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const auto it = kTypes.find(ext); it != kTypes.end()) {
      return it->second;
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> compress(const std::string& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  // The table is checked here once rather than trusted at every start.
  std::string back(bytes.size(), '\0');
  std::size_t back_size = back.size();
  if (BrotliDecoderDecompress(out.size(), out.data(), &back_size,
                              reinterpret_cast<std::uint8_t*>(back.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      back_size != bytes.size() || back != bytes) {
    return std::nullopt;
  }
  return out;
}

// A C++ string literal for `s` (paths and content types are plain ASCII).
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

int usage() {
  std::fputs(
      "usage: quillock-embed-assets --out FILE.cpp --dir DIR [--extra /PATH=FILE]... "
      "[--require /PATH]...\n",
      stderr);
  return 2;
}

int fail(const std::string& message) {
  std::fputs(fmt::format("embed_assets: {}\n", message).c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path;
  std::optional<fs::path> dir;
  std::vector<Source> extras;
  std::vector<std::string> required;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) {
      return usage();
    }
    const std::string_view value = argv[++i];
    if (arg == "--out") {
      out_path = value;
    } else if (arg == "--dir") {
      dir = fs::path(value);
    } else if (arg == "--extra") {
      const auto eq = value.find('=');
      if (eq == std::string_view::npos || !value.starts_with('/')) {
        return usage();
      }
      extras.push_back({std::string(value.substr(0, eq)), fs::path(value.substr(eq + 1))});
    } else if (arg == "--require") {
      required.emplace_back(value);
    } else {
      return usage();
    }
  }
  if (out_path.empty() || !dir) {
    return usage();
  }

  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) {
    return fail(fmt::format("{} is not a folder: the front-end build produced no output", dir->string()));
  }
  std::map<std::string, fs::path> sources;
  for (auto it = fs::recursive_directory_iterator(*dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) {
      continue;
    }
    std::string path = fmt::format("/{}", it->path().lexically_relative(*dir).generic_string());
    sources.emplace(path, it->path());
  }
  if (ec) {
    return fail(fmt::format("cannot list {}: {}", dir->string(), ec.message()));
  }
  if (sources.empty()) {
    return fail(fmt::format("{} holds no files: the front-end build produced no output", dir->string()));
  }
  for (const Source& extra : extras) {
    if (!sources.emplace(extra.path, extra.file).second) {
      return fail(fmt::format("{} is both in {} and given as an extra file", extra.path, dir->string()));
    }
  }
  for (const std::string& path : required) {
    if (!sources.contains(path)) {
      return fail(
          fmt::format("{} is missing from {}: the front-end build is incomplete", path, dir->string()));
    }
  }

  std::string code =
      "// Generated by tools/embed_assets at build time; do not edit.\n"
      "#include \"app/stored_assets.h\"\n\n"
      "namespace {\n\n";
  std::string table;
  std::size_t index = 0;
  std::size_t stored_total = 0;
  std::size_t served_total = 0;
  for (const auto& [path, file] : sources) {
    const auto bytes = read_file(file);
    if (!bytes) {
      return fail(fmt::format("cannot read {}", file.string()));
    }
    const auto packed = compress(*bytes);
    if (!packed) {
      return fail(fmt::format("cannot compress {}", file.string()));
    }
    stored_total += packed->size();
    served_total += bytes->size();
    code += fmt::format("// {}: {} bytes served\nconstexpr unsigned char kAsset{}[] = {{", path,
                        bytes->size(), index);
    for (std::size_t i = 0; i < packed->size(); ++i) {
      code += fmt::format("{}{}", i % 20 == 0 ? "\n    " : " ", static_cast<unsigned>((*packed)[i]));
      code.push_back(',');
    }
    code += "\n};\n\n";
    table += fmt::format("    {{{}, {}, {}, kAsset{}}},\n", literal(path), literal(content_type(path)),
                         bytes->size(), index);
    ++index;
  }
  code += "constexpr quillock::shell::StoredAsset kAssets[] = {\n" + table + "};\n\n}  // namespace\n\n";
  code +=
      "namespace quillock::app {\n\n"
      "std::span<const shell::StoredAsset> stored_assets() { return kAssets; }\n\n"
      "}  // namespace quillock::app\n";

  // Written beside the target and renamed, so an interrupted run never
  // leaves a half table that the build would take as up to date.
  const std::string tmp = out_path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << code;
    out.close();
    if (!out) {
      return fail(fmt::format("cannot write {}", tmp));
    }
  }
  fs::rename(tmp, out_path, ec);
  if (ec) {
    return fail(fmt::format("cannot write {}: {}", out_path, ec.message()));
  }
  std::fputs(fmt::format("embed_assets: {} files, {} bytes stored for {} served\n", sources.size(),
                         stored_total, served_total)
                 .c_str(),
             stdout);
  return 0;
}
