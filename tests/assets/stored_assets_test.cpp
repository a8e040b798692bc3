/*
 * Checks the generated table of stored assets against the files it was built from. It checks the
 * set of paths and their sort order, that each asset decompresses back to the source bytes at its
 * recorded size, and its content type. It also checks that decompress refuses a size or stream
 * that does not match.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "app/stored_assets.h"

namespace quillock::app {
namespace {

namespace fs = std::filesystem;

// The folder the table was made from and the icon stored beside it.
const fs::path kDir = QUILLOCK_ASSETS_DIR;
const fs::path kIcon = QUILLOCK_ICON;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StoredAssetsTest, HoldsExactlyTheFolderAndTheIcon) {
  std::set<std::string> expected = {"/icon.png"};
  // Each regular file under kDir becomes its path relative to the folder, with "/" in front and
  // forward slashes, the form the table uses.
  for (const auto& e : fs::recursive_directory_iterator(kDir)) {
    if (e.is_regular_file()) expected.insert("/" + e.path().lexically_relative(kDir).generic_string());
  }
  std::set<std::string> stored;
  std::string previous;
  for (const shell::StoredAsset& asset : stored_assets()) {
    // previous starts empty, which every path beginning with "/" passes; strict less-than then
    // rejects both disorder and duplicates.
    EXPECT_LT(previous, asset.path) << "sorted, no repeats";
    previous = asset.path;
    stored.insert(std::string(asset.path));
  }
  EXPECT_EQ(stored, expected);
}

TEST(StoredAssetsTest, EveryFileRoundTrips) {
  for (const shell::StoredAsset& asset : stored_assets()) {
    // relative_path drops the leading "/", so "/a/b.js" maps to kDir/a/b.js; "/icon.png" alone is
    // read from kIcon.
    const fs::path source = asset.path == "/icon.png" ? kIcon : kDir / fs::path(asset.path).relative_path();
    const std::string original = read_file(source);
    EXPECT_EQ(asset.served_size, original.size()) << asset.path;
    const auto served = shell::decompress(asset);
    ASSERT_TRUE(served) << asset.path;
    EXPECT_TRUE(*served == original) << asset.path;
  }
}

TEST(StoredAssetsTest, NamesTheContentType) {
  const std::map<std::string, std::string_view> types = {
      {".html", "text/html"}, {".js", "text/javascript"},        {".css", "text/css"},
      {".png", "image/png"},  {".bin", "application/octet-stream"}, {".txt", "text/plain"},
  };
  for (const shell::StoredAsset& asset : stored_assets()) {
    const auto it = types.find(fs::path(asset.path).extension().string());
    // Extensions missing from the map are not checked.
    if (it != types.end()) {
      EXPECT_EQ(asset.content_type, it->second) << asset.path;
    }
  }
}

TEST(StoredAssetsTest, DecompressRefusesAStreamThatBreaksItsSize) {
  // Needs at least one stored asset; each of the three altered copies must give nullopt rather
  // than some output.
  const shell::StoredAsset& first = stored_assets().front();
  shell::StoredAsset shorter = first;
  shorter.served_size -= 1;
  EXPECT_EQ(shell::decompress(shorter), std::nullopt);
  shell::StoredAsset longer = first;
  longer.served_size += 1;
  EXPECT_EQ(shell::decompress(longer), std::nullopt);
  shell::StoredAsset cut = first;
  cut.brotli = cut.brotli.first(cut.brotli.size() / 2);
  EXPECT_EQ(shell::decompress(cut), std::nullopt);
}

}  // namespace
}  // namespace quillock::app
