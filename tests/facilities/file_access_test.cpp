/*
 * Tests the file-access facility against a scratch tree under the temp folder. Every call passes a
 * JSON argument object, and the fixture rewrites the root as $ in answers so the expected texts
 * stay the same across runs. A path is allowed only when its resolved form lies inside one of the
 * program's folders and not under the web view's data folder. Symlinks, .. segments and a config
 * folder reached through a linked parent exercise that resolution. Further tests cover reading
 * bytes, text and lines, the size cap on whole-file reads, folder listing and folder creation.
 */
#include "shell/facilities/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/json/reader.h"

namespace quillock::shell {
namespace {

namespace fs = std::filesystem;

// A home of its own: the program's folders, a folder outside them, and
// links in and out. The config folder is reached through a linked parent,
// as on systems whose home folder is a link.
class FileAccessTest : public ::testing::Test {
 protected:
  // Rebuilds the tree for each test; remove_all first clears anything left under the same name.
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("fs_facility_" + std::to_string(::getpid()))).string();
    fs::remove_all(root_);
    for (const char* dir : {"real-config/app", "data/app/logs", "data/app/webkit", "cache/app", "outside"}) {
      fs::create_directories(at(dir));
    }
    // config is a link to real-config, so the allowed folder config/app can only be reached
    // through a linked parent.
    fs::create_directory_symlink(at("real-config"), at("config"));
    write("outside/secret.txt", "secret");
    write("data/app/notes.txt", "line one\r\nline two\n\nlast");
    write("cache/app/c.txt", "c");
    // These links cover each way a link can resolve: out leads outside the scope, in leads to
    // another allowed folder, dangling points at a missing file outside, loop points at itself,
    // and environ points at a system file.
    fs::create_directory_symlink(at("outside"), at("data/app/out"));
    fs::create_directory_symlink(at("cache/app"), at("data/app/in"));
    fs::create_symlink(at("outside/new.txt"), at("data/app/dangling"));
    fs::create_symlink("loop", at("data/app/loop"));
    fs::create_symlink("/proc/self/environ", at("data/app/environ"));
    // The allowed roots come first, with data/app listed twice and logs nested inside it. The web
    // view's folder is the single excluded root. Every test runs with these duplicate and nested
    // entries.
    access_.emplace(
        PathScope({at("config/app"), at("data/app"), at("data/app"), at("cache/app"), at("data/app/logs")},
                  {at("data/app/webkit")}));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Joins with a plain slash, so rel must be relative; root_ comes from a path string without a
  // trailing slash.
  std::string at(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  void write(std::string_view rel, std::string_view content) {
    std::ofstream(at(rel), std::ios::binary) << content;
  }

  // Calls `operation` with {"path": <root>/<rel>} and returns the answer or
  // the error text, each with the root written as "$".
  std::string call(std::string_view operation, std::string_view rel, std::string_view extra = "") {
    // The path is pasted into the JSON unescaped, so root_ and rel must hold no quote or
    // backslash. extra is appended as further keys and must begin with a comma.
    std::string args = "{\"path\":\"" + at(rel) + "\"" + std::string(extra) + "}";
    return call_json(operation, args);
  }
  std::string call_json(std::string_view operation, const std::string& args) {
    auto value = json::Reader(args).read_value();
    EXPECT_TRUE(value) << args;
    // The result holds either the answer's JSON text or an error message; errors get a prefix so
    // both can be compared as one string.
    auto answer = access_->call(operation, *value);
    std::string text = answer ? *answer : "error: " + answer.error();
    // Replaces every occurrence of the root, not just the first.
    for (std::size_t i; (i = text.find(root_)) != std::string::npos;) text.replace(i, root_.size(), "$");
    return text;
  }

  std::string root_;
  // Held in an optional because the facility is built in SetUp rather than in the fixture's
  // constructor.
  std::optional<FileAccess> access_;
};

TEST_F(FileAccessTest, ScopeIsCheckedOnTheResolvedPath) {
  // Paths that resolve inside a root answer true or false by whether they exist, and a missing
  // parent still answers false. Paths whose written form resolves outside, through .. or a link,
  // get the "leads outside" wording. A literal path outside gets "is outside". data/application
  // and data/app/webkitx show that roots are compared by whole path components.
  const struct {
    const char* rel;
    const char* answer;
  } cases[] = {
      {"data/app/notes.txt", "true"},
      {"data/app", "true"},
      {"data/app/missing/deeper", "false"},
      {"data/app/logs/../notes.txt", "true"},
      {"config/app", "true"},
      {"real-config/app", "true"},
      {"data/app/in/c.txt", "true"},
      {"data/app/webkitx", "false"},
      {"data/app/../../outside/secret.txt",
       "error: forbidden path: $/data/app/../../outside/secret.txt leads outside the program's folders"},
      {"data/app/out/secret.txt",
       "error: forbidden path: $/data/app/out/secret.txt leads outside the program's folders"},
      {"data/app/dangling", "error: forbidden path: $/data/app/dangling leads outside the program's folders"},
      {"data/app/environ", "error: forbidden path: $/data/app/environ leads outside the program's folders"},
      {"outside/secret.txt", "error: forbidden path: $/outside/secret.txt is outside the program's folders"},
      {"data/application", "error: forbidden path: $/data/application is outside the program's folders"},
      {"data/app/webkit", "error: forbidden path: $/data/app/webkit is the web view's own data"},
      {"data/app/webkit/../webkit/Cookies",
       "error: forbidden path: $/data/app/webkit/../webkit/Cookies is the web view's own data"},
      {"data/app/loop/x",
       "error: cannot resolve path $/data/app/loop/x: Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("exists", c.rel), c.answer) << c.rel;

  // A path outside every root whose written form differs from its resolved form also gets the
  // "leads outside" wording.
  EXPECT_EQ(call_json("exists", R"({"path":"/etc/../etc/passwd"})"),
            "error: forbidden path: /etc/../etc/passwd leads outside the program's folders");
  // The JSON escape puts a NUL after a real file name, and the whole path is refused rather than
  // read as notes.txt.
  EXPECT_EQ(call_json("exists", "{\"path\":\"" + at("data/app/notes.txt") + "\\u0000.png\"}"),
            "error: path contains a NUL byte");
  EXPECT_EQ(call_json("exists", R"({"path":""})"), "error: path is empty");
  // A missing path key is reported as an argument error that names the fs.exists command.
  EXPECT_EQ(
      call_json("exists", "{}"),
      "error: invalid args `path` for command `fs.exists`: command fs.exists missing required key path");
}

// Every operation, mkdir and the line reader included, refuses both an escaping link and the web
// view's folder. Only the 22-character error prefix is compared.
TEST_F(FileAccessTest, EveryOperationIsScoped) {
  for (const char* op :
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}) {
    EXPECT_EQ(call(op, "data/app/out/secret.txt").substr(0, 22), "error: forbidden path:") << op;
    EXPECT_EQ(call(op, "data/app/webkit").substr(0, 22), "error: forbidden path:") << op;
  }
}

TEST_F(FileAccessTest, ReadsFilesAsBytesTextAndLines) {
  // The explicit length keeps the leading NUL byte in the written content.
  write("data/app/bytes.bin", std::string("\x00\xff\n", 3));
  write("data/app/latin1.txt", "caf\xe9");
  // Bytes come back as a JSON array with one number per byte.
  EXPECT_EQ(call("read_file", "data/app/bytes.bin"), "[0,255,10]");
  // Text comes back unchanged as a JSON string, carriage returns included.
  EXPECT_EQ(call("read_text_file", "data/app/notes.txt"), R"("line one\r\nline two\n\nlast")");
  EXPECT_EQ(call("read_text_file", "data/app/latin1.txt"),
            "error: cannot read $/data/app/latin1.txt: it is not UTF-8 text");
  EXPECT_EQ(call("read_file", "data/app/missing"),
            "error: cannot open $/data/app/missing: No such file or directory (os error 2)");
  // A folder, and below it a FIFO, get the same "not a regular file" refusal.
  EXPECT_EQ(call("read_file", "data/app"), "error: cannot read $/data/app: not a regular file");
  ASSERT_EQ(::mkfifo(at("data/app/pipe").c_str(), 0600), 0);
  EXPECT_EQ(call("read_text_file", "data/app/pipe"),
            "error: cannot read $/data/app/pipe: not a regular file");

  // The first call returns a handle, which later requests embed as raw JSON text.
  const std::string handle = call("read_text_file_lines", "data/app/notes.txt");
  const std::string next = "{\"handle\":" + handle + "}";
  // Lines are split on \n with a trailing \r removed, the empty line is kept, and the last line
  // comes back without a newline; null marks the end.
  for (const char* line : {R"("line one")", R"("line two")", R"("")", R"("last")", "null"}) {
    EXPECT_EQ(call_json("read_text_file_lines_next", next), line);
  }
  // After null the handle is gone, so one more call is an error rather than another null.
  EXPECT_EQ(call_json("read_text_file_lines_next", next), "error: no open line reader with handle " + handle);
  EXPECT_EQ(call_json("read_text_file_lines_next", "{}"),
            "error: invalid args `handle` for command `fs.read_text_file_lines_next`: command "
            "fs.read_text_file_lines_next missing required key handle");
}

// Whole-file reads are held twice over (here and in the page) and grow four
// times as a byte array: a file over 16 MiB is refused before it is read,
// by the size of what was opened.
TEST_F(FileAccessTest, WholeFileReadsRefuseFilesOver16MiB) {
  write("data/app/big.bin", "");
  // (16u << 20) + 1 is one byte over 16 MiB. resize_file extends the file without the test writing
  // that content.
  fs::resize_file(at("data/app/big.bin"), (16u << 20) + 1);
  // The link checks that the limit also applies when a link leads to the large file.
  fs::create_symlink(at("data/app/big.bin"), at("data/app/big-link"));
  for (const char* op : {"read_file", "read_text_file"}) {
    EXPECT_EQ(call(op, "data/app/big.bin"),
              "error: cannot read $/data/app/big.bin: the file is larger than 16 MiB")
        << op;
    EXPECT_EQ(call(op, "data/app/big-link"),
              "error: cannot read $/data/app/big-link: the file is larger than 16 MiB")
        << op;
  }
  // After shrinking to 3 bytes the same file reads normally, as three zero bytes.
  fs::resize_file(at("data/app/big.bin"), 3);
  EXPECT_EQ(call("read_file", "data/app/big.bin"), "[0,0,0]");
}

TEST_F(FileAccessTest, ListsAndCreatesFolders) {
  EXPECT_EQ(call("read_dir", "cache/app"),
            R"([{"name":"c.txt","isDirectory":false,"isFile":true,"isSymlink":false}])");
  // mkdir answers null on success. Without recursive, an existing folder or a missing parent is an
  // error.
  EXPECT_EQ(call("mkdir", "cache/app/one"), "null");
  EXPECT_EQ(call("mkdir", "cache/app/one"),
            "error: cannot create folder $/cache/app/one: File exists (os error 17)");
  EXPECT_EQ(call("mkdir", "cache/app/two/three"),
            "error: cannot create folder $/cache/app/two/three: No such file or directory (os error 2)");
  // With recursive, missing parents are created and an existing folder is no error, but a file in
  // the way still is.
  EXPECT_EQ(call("mkdir", "cache/app/two/three", R"(,"recursive":true)"), "null");
  EXPECT_EQ(call("mkdir", "cache/app/two/three", R"(,"recursive":true)"), "null");
  EXPECT_EQ(call("mkdir", "cache/app/c.txt/x", R"(,"recursive":true)"),
            "error: cannot create folder $/cache/app/c.txt/x: Not a directory (os error 20)");
  struct stat st {};
  ASSERT_EQ(::stat(at("cache/app/two/three").c_str(), &st), 0);
  // The created folder is private to its owner, with mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The expected listing is in name order, with one object per entry.
  EXPECT_EQ(call("read_dir", "cache/app"),
            R"([{"name":"c.txt","isDirectory":false,"isFile":true,"isSymlink":false},)"
            R"({"name":"one","isDirectory":true,"isFile":false,"isSymlink":false},)"
            R"({"name":"two","isDirectory":true,"isFile":false,"isSymlink":false}])");
  // A link to a folder is reported only as a symlink, neither folder nor file, so the listing does
  // not follow it.
  EXPECT_EQ(call("read_dir", "data/app")
                    .find(R"({"name":"out","isDirectory":false,"isFile":false,"isSymlink":true})") !=
                std::string::npos,
            true);
}

}  // namespace
}  // namespace quillock::shell
