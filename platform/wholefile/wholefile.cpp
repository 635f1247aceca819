#include "wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace korvell::wholefile {

namespace {

// A name beside `path`, hidden, unlikely to be taken; O_EXCL settles the rest.
std::string temp_name(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char tail[64];
  std::snprintf(tail, sizeof tail, ".%ld.%x.%u.tmp", static_cast<long>(::getpid()), seed + attempt,
                counter.fetch_add(1));
  return folder + "." + base + tail;
}

}  // namespace

Writer::Writer(std::string path) : path_(std::move(path)) {}

Writer::~Writer() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool Writer::fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool Writer::open() {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temp_name(path_, attempt);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tmp_ = name;
      return true;
    }
    if (errno != EEXIST) return fail();
  }
  return fail();
}

bool Writer::write(const void* data, std::size_t n) {
  if (fd_ < 0) return fail();
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail();
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool Writer::commit() {
  if (fd_ < 0 || error_ != 0) return fail();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail();
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return fail();
  tmp_.clear();
  return true;
}

bool writeWhole(const std::string& path, std::string_view bytes) {
  Writer w(path);
  if (w.open() && w.write(bytes.data(), bytes.size()) && w.commit()) return true;
  errno = w.error();
  return false;
}

int openRegular(const std::string& path, int flags, mode_t mode, Links links) {
  // Without O_NONBLOCK, opening a named pipe waits for its other end for good.
  const int extra = O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  int fd;
  do fd = ::open(path.c_str(), flags | extra, mode);
  while (fd < 0 && errno == EINTR);
  struct stat st {};
  if (fd < 0) {
    // A pipe without a reader gives ENXIO, a folder opened for writing
    // EISDIR: both are no regular file.
    const int e = errno;
    const int found = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    const bool other = e != ELOOP && found == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    errno = other ? EINVAL : e;
    return -1;
  }
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = EINVAL;
  } else {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) e = errno;
  }
  if (e != 0) {
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int readRegular(const std::string& path, std::string& out, Links links) {
  out.clear();
  const int fd = openRegular(path, O_RDONLY, 0, links);
  if (fd < 0) return errno;
  char buf[64 * 1024];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  if (err != 0) out.clear();
  return err;
}

std::FILE* openNoFollow(const std::string& path, const char* mode) {
  const std::string m(mode);
  int flags = 0;
  const bool plus = m.find('+') != std::string::npos;
  switch (m.empty() ? 0 : m[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  const int fd = openRegular(path, flags);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

}  // namespace korvell::wholefile
