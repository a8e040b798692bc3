#include "core/io/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/base/file_io.h"
#include "core/base/system_path.h"

namespace quillock {

Result<void> write_private_file(std::string_view path, std::string_view bytes, const std::string& keep_off) {
  const std::string p(path);
  // Not O_TRUNC: the mode is fixed first, so a file whose mode cannot be
  // tightened keeps its old content rather than receiving the secrets.
  auto name = system_path(p);
  if (!name) return fail(name.error());
  Fd fd(::open(*name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  if (!keep_off.empty()) {
    // Judged on the opened file, so no link or rename can slip the vault in
    // between the check and the write.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
    if (file_id_of(keep_off) == FileId{st.st_dev, st.st_ino}) return fail(AppError::target_is_open_vault());
  }
  if (::fchmod(fd.get(), 0600) != 0) return fail(AppError::io_errno(errno));
  if (::ftruncate(fd.get(), 0) != 0) return fail(AppError::io_errno(errno));
  if (auto r =
          write_all(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      !r) {
    return r;
  }
  if (fd.close() != 0) return fail(AppError::io_errno(errno));
  return {};
}

}  // namespace quillock
