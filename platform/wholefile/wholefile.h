// Files written whole, and logs opened without following a link.
//
// Folders that other programs share (device folders, the answer folder) may
// hold a symbolic link placed under a name we write: following it would
// overwrite whatever it points at. A file created whole goes to a temporary
// name made exclusively in the same folder and is renamed over its name only
// when complete, so a reader sees the old file or the new one, never a part,
// and a link there is replaced, its target untouched. A log that grows in
// place is opened with O_NOFOLLOW, so a link under its name is refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvell::wholefile {

// One file being written whole. Nothing is visible under `path` until
// commit(); a writer destroyed uncommitted removes its temporary file.
class Writer {
 public:
  explicit Writer(std::string path);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Creates the temporary file (mode 0666 less the umask, as fopen does).
  bool open();
  int fd() const { return fd_; }
  bool write(const void* data, std::size_t n);
  // Closes the temporary file and renames it over the name.
  bool commit();
  // errno of the first failure, 0 when none.
  int error() const { return error_; }

 private:
  bool fail();
  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  int error_ = 0;
};

// `bytes` as the whole content of `path`; false (errno set) on a failure,
// with `path` as it was.
bool writeWhole(const std::string& path, std::string_view bytes);

// Whether an open may follow a symbolic link at the name.
enum class Links { Refuse, Follow };

// open(2) of `path` with `flags` (and `mode` where O_CREAT makes the file)
// for a file that others may have replaced: it never blocks, and only a
// regular file is opened. A named pipe, a socket, a device or a folder at the
// name is refused with errno EINVAL, a link (with Links::Refuse) with ELOOP;
// the descriptor returned (close-on-exec) reads and writes blocking as usual.
// -1 on failure, errno set.
int openRegular(const std::string& path, int flags, mode_t mode = 0666, Links links = Links::Refuse);

// The whole content of the regular file at `path` into `out`, opened as
// openRegular() opens it. 0, or the errno of the failure (EINVAL: no
// regular file); `out` then holds nothing.
int readRegular(const std::string& path, std::string& out, Links links = Links::Refuse);

// fopen with the modes "a", "ab", "a+", "a+b", "r+", "r+b", "w", "wb", "w+",
// "w+b", "r", "rb", refusing a symbolic link at `path` (errno ELOOP) and
// whatever else is no regular file (errno EINVAL), without blocking on a pipe.
std::FILE* openNoFollow(const std::string& path, const char* mode);

}  // namespace korvell::wholefile
