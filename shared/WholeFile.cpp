#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "wholefile.h"

namespace korvell::shared {

namespace {

namespace fs = std::filesystem;

// A file of our own beside the target: a hidden name no reader looks for,
// made with O_EXCL so nothing that already exists is opened.
int createBeside(const fs::path& target, std::string& name) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp makes 0600; the store system reads what we write.
  ::fchmod(fd, 0644);
  return fd;
}

int writeAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Flushes, closes and renames the temporary file; removes it on any failure.
int finish(int fd, const std::string& temp, const fs::path& target, int err) {
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

}  // namespace

int writeWholeFile(const fs::path& target, std::string_view bytes) {
  std::string temp;
  const int fd = createBeside(target, temp);
  if (fd < 0) return errno;
  return finish(fd, temp, target, writeAll(fd, bytes.data(), bytes.size()));
}

int copyWholeFile(const fs::path& source, const fs::path& target) {
  // Only a regular file is copied; a pipe at the name is refused at once.
  const int in = wholefile::openRegular(source.string(), O_RDONLY, 0, wholefile::Links::Follow);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  std::string temp;
  const int out = createBeside(target, temp);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int err = 0;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    err = writeAll(out, buf, static_cast<std::size_t>(n));
    if (err != 0) break;
  }
  ::close(in);
  if (err == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) err = errno;
  }
  return finish(out, temp, target, err);
}

int openAppendNoFollow(const fs::path& path) {
  return wholefile::openRegular(path.string(), O_WRONLY | O_APPEND | O_CREAT, 0644);
}

}  // namespace korvell::shared
