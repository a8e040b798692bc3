/*
 * Carries out the page's fs operations on paths that the scope admits. call names the operation
 * "fs.<op>", looks it up in the table, checks "path" through the scope and then runs the matching
 * case. read_text_file_lines_next is the one operation that takes a handle instead of a path and
 * skips the scope. Whole-file reads go through open_regular and read_all and are capped at 16 MiB.
 * Line reading keeps one descriptor and one buffer per handle in readers_, guarded by mutex_,
 * until the end of the file, a read error or a non-UTF-8 line drops the reader.
 */
#include "shell/facilities/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/base/secret.h"
#include "core/json/writer.h"
#include "shell/bridge/operation_args.h"
#include "shell/bridge/operation_table.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// The largest file read whole (read_file, read_text_file).
constexpr std::size_t kMaxWholeRead = std::size_t{16} << 20;

// kMaxWholeRead >> 20 turns the byte limit back into MiB, so the message reads "larger than 16
// MiB".
std::string too_large(std::string_view asked) {
  return fmt::format("cannot read {}: the file is larger than {} MiB", asked, kMaxWholeRead >> 20);
}

std::string os_failure(std::string_view what, std::string_view path, int err) {
  return fmt::format("cannot {} {}: {}", what, path, os_error_text(err));
}

// Opens a regular file for reading; the caller owns the descriptor. The
// resolved path names no link, so O_NOFOLLOW refuses one put in its place
// since the scope check; O_NONBLOCK keeps a named pipe from hanging the
// caller until the type check.
Result<int, std::string> open_regular(const std::string& resolved, std::string_view asked) {
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_failure("open", asked, errno));
  struct stat st {};
  std::string failure;
  int flags = 0;
  if (::fstat(fd, &st) != 0) {
    failure = os_failure("open", asked, errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = fmt::format("cannot read {}: not a regular file", asked);
  } else if ((flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failure = os_failure("open", asked, errno);
  }
  // After a successful open, any later failure closes the descriptor here, so the caller owns it
  // only on success.
  if (failure.empty()) return fd;
  ::close(fd);
  return std::unexpected(std::move(failure));
}

// Appends up to `limit` bytes; 0 at the end of the file, -1 with errno.
ssize_t read_some(int fd, std::string& out, std::size_t limit) {
  // The string grows by limit, is read into directly, and is then cut back to old plus the bytes
  // read. Example: old 10, limit 65536, 100 bytes read gives size 110; on failure or end of file
  // the size returns to 10.
  const std::size_t old = out.size();
  out.resize(old + limit);
  ssize_t n;
  do {
    n = ::read(fd, out.data() + old, limit);
  } while (n < 0 && errno == EINTR);
  out.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
  return n;
}

// The size is taken from the open descriptor, so it is the size of the file
// that is read; one that grows past the limit while it is read is refused too.
Result<std::string, std::string> read_all(const std::string& resolved, std::string_view asked) {
  auto opened = open_regular(resolved, asked);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Fd fd(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_failure("read", asked, errno));
  // A file whose fstat size is over 16 MiB is refused before any byte is read.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxWholeRead) return std::unexpected(too_large(asked));
  std::string bytes;
  // Room for the last empty read too, so the buffer is never moved (and an
  // unwiped copy left behind).
  bytes.reserve(static_cast<std::size_t>(st.st_size) + kReadChunk);
  for (;;) {
    const ssize_t n = read_some(fd.get(), bytes, kReadChunk);
    if (n < 0) return std::unexpected(os_failure("read", asked, errno));
    // This is checked after every chunk, so a file that grew after the fstat is refused once the
    // gathered bytes pass 16 MiB, even before end of file.
    if (bytes.size() > kMaxWholeRead) return std::unexpected(too_large(asked));
    if (n == 0) return bytes;
  }
}

Result<void, std::string> make_folder(const std::string& resolved, std::string_view asked, bool recursive) {
  if (!recursive) {
    if (::mkdir(resolved.c_str(), 0700) != 0)
      return std::unexpected(os_failure("create folder", asked, errno));
    return {};
  }
  // Each missing folder from the top down; ones that exist are fine.
  std::size_t end = 0;
  do {
    // The search starts past index 0, so the root is never created. For "/a/b" the loop tries "/a"
    // and then "/a/b"; the last find returns npos and that substr takes the whole path, which ends
    // the loop.
    end = resolved.find('/', end + 1);
    const std::string prefix = resolved.substr(0, end);
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    struct stat st {};
    // Only EEXIST is tolerated, and only when the existing entry is a folder. A file standing in
    // the way is reported as ENOTDIR.
    if (errno != EEXIST) return std::unexpected(os_failure("create folder", asked, errno));
    if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::unexpected(os_failure("create folder", asked, ENOTDIR));
    }
  } while (end != std::string::npos);
  return {};
}

Result<std::string, std::string> list_folder(const std::string& resolved, std::string_view asked) {
  // O_NOFOLLOW with O_DIRECTORY refuses a link or a non-folder at the resolved path. After
  // fdopendir succeeds, the descriptor belongs to dir and closedir releases it.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_failure("read folder", asked, errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(os_failure("read folder", asked, err));
  }
  struct Entry {
    std::string name;
    bool is_dir, is_file, is_link;
  };
  std::vector<Entry> entries;
  // errno is cleared so that when readdir returns null, a nonzero errno means a read failure
  // rather than the end of the folder.
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = d->d_type;
    // When the file system reports no type, fstatat on the folder descriptor supplies it without
    // following links. If that also fails, all three flags stay false.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) type = IFTODT(st.st_mode);
    }
    // JSON carries UTF-8 only; a name that is not is shown with U+FFFD.
    entries.push_back({valid_utf8_name(d->d_name), type == DT_DIR, type == DT_REG, type == DT_LNK});
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return std::unexpected(os_failure("read folder", asked, err));
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& e : entries) {
    w.begin_object();
    w.key("name");
    w.string(e.name);
    w.key("isDirectory");
    w.boolean(e.is_dir);
    w.key("isFile");
    w.boolean(e.is_file);
    w.key("isSymlink");
    w.boolean(e.is_link);
    w.end_object();
  }
  w.end_array();
  return out;
}

std::string json_string(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

enum class FsOperation {
  kExists,
  kMkdir,
  kReadDir,
  kReadFile,
  kReadTextFile,
  kReadTextFileLines,
  kReadTextFileLinesNext,
};

constexpr OperationTable<FsOperation, 7> kOperations({
    {"exists", FsOperation::kExists},
    {"mkdir", FsOperation::kMkdir},
    {"read_dir", FsOperation::kReadDir},
    {"read_file", FsOperation::kReadFile},
    {"read_text_file", FsOperation::kReadTextFile},
    {"read_text_file_lines", FsOperation::kReadTextFileLines},
    {"read_text_file_lines_next", FsOperation::kReadTextFileLinesNext},
});

}  // namespace

std::span<const std::string_view> FileAccess::operations() { return kOperations.names(); }

Result<std::string, std::string> FileAccess::call(std::string_view operation, const json::Value& args) {
  const std::string name = "fs." + std::string(operation);
  OperationArgs in(name, args);
  const FsOperation* found = kOperations.find(operation);
  if (found == nullptr) return std::unexpected(fmt::format("unknown operation {}", name));

  if (*found == FsOperation::kReadTextFileLinesNext) {
    auto handle = in->count("handle");
    if (!handle) return std::unexpected(std::move(handle.error()));
    return next_line(*handle);
  }

  auto asked = in->text("path");
  if (!asked) return std::unexpected(std::move(asked.error()));
  auto resolved = scope_.admit(*asked);
  if (!resolved) return std::unexpected(std::move(resolved.error()));

  switch (*found) {
    case FsOperation::kReadTextFileLinesNext:
      break;
    case FsOperation::kExists: {
      struct stat st {};
      if (::stat(resolved->c_str(), &st) == 0) return std::string("true");
      if (errno == ENOENT || errno == ENOTDIR) return std::string("false");
      return std::unexpected(os_failure("check", *asked, errno));
    }
    case FsOperation::kMkdir: {
      auto recursive = in->optional_bool("recursive");
      if (!recursive) return std::unexpected(std::move(recursive.error()));
      if (auto r = make_folder(*resolved, *asked, recursive->value_or(false)); !r) {
        return std::unexpected(std::move(r.error()));
      }
      return std::string("null");
    }
    case FsOperation::kReadDir:
      return list_folder(*resolved, *asked);
    case FsOperation::kReadFile: {
      auto bytes = read_all(*resolved, *asked);
      if (!bytes) return bytes;
      std::string out;
      // Each byte takes at most three digits plus a comma, so size*4+2 holds the brackets and the
      // whole array without regrowing. Example: bytes 7 and 255 give "[7,255]".
      out.reserve(bytes->size() * 4 + 2);
      json::Writer w(out);
      w.begin_array();
      for (unsigned char b : *bytes) w.u64(b);
      w.end_array();
      wipe(*bytes);
      return out;
    }
    case FsOperation::kReadTextFile: {
      auto text = read_all(*resolved, *asked);
      if (!text) return text;
      // An import file holds passwords: the copy read is wiped once answered.
      std::string answer = is_valid_utf8(*text) ? json_string(*text) : std::string();
      // An empty answer can only mean the UTF-8 check failed, since any written JSON string holds
      // at least its two quotes.
      const bool valid = !answer.empty();
      wipe(*text);
      if (!valid) return std::unexpected(fmt::format("cannot read {}: it is not UTF-8 text", *asked));
      return answer;
    }
    case FsOperation::kReadTextFileLines: {
      auto fd = open_regular(*resolved, *asked);
      if (!fd) return std::unexpected(std::move(fd.error()));
      std::lock_guard lock(mutex_);
      const std::uint64_t handle = next_handle_++;
      // The descriptor moves into an Fd held by the reader, which stays in readers_ until
      // next_line drops it.
      readers_.emplace(handle, LineReader{std::make_unique<Fd>(*fd), {}, false});
      return std::to_string(handle);
    }
  }
  return std::unexpected(fmt::format("unknown operation {}", name));
}

Result<std::string, std::string> FileAccess::next_line(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto it = readers_.find(handle);
  if (it == readers_.end()) return std::unexpected(fmt::format("no open line reader with handle {}", handle));
  LineReader& r = it->second;
  std::size_t newline;
  // The buffer is refilled 64 KiB at a time until it holds a newline or the file has ended. A read
  // error drops the reader and reports the error.
  while ((newline = r.buffer.find('\n')) == std::string::npos && !r.at_end) {
    const ssize_t n = read_some(r.fd->get(), r.buffer, kReadChunk);
    if (n < 0) {
      const int err = errno;
      readers_.erase(it);
      return std::unexpected(fmt::format("cannot read the next line: {}", os_error_text(err)));
    }
    r.at_end = n == 0;
  }
  // No newline and an empty buffer means every line has been given out. The reader is dropped and
  // the answer is null, so a later call with this handle fails as unknown.
  if (newline == std::string::npos && r.buffer.empty()) {
    readers_.erase(it);
    return std::string("null");
  }
  // Without a newline, the last unterminated line is the whole buffer, and substr and erase with
  // npos take and clear all of it. Example: the buffer "a\r\nb" gives "a", then "b", then null.
  std::string line = r.buffer.substr(0, newline);
  r.buffer.erase(0, newline == std::string::npos ? std::string::npos : newline + 1);
  if (line.ends_with('\r')) line.pop_back();
  // A line that is not UTF-8 drops the reader as well as failing, so the page cannot skip past it.
  if (!is_valid_utf8(line)) {
    readers_.erase(it);
    return std::unexpected("cannot read the next line: it is not UTF-8 text");
  }
  return json_string(line);
}

}  // namespace quillock::shell
