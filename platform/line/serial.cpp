// Serial ports and modem-status lines of the engine's line layer.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "line.h"
#include "write_all.h"

namespace korvell::line {

std::string serialPath(const std::string& name) {
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm')) {
    const std::string digits = name.substr(3);
    bool allDigits = digits.size() <= 3;
    for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    const long n = allDigits ? std::strtol(digits.c_str(), nullptr, 10) : 0;
    if (allDigits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return name;
}

int openSerial(const std::string& path, int& err) {
  err = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (!isatty(fd)) {
    err = ENOTTY;
    ::close(fd);
    return -1;
  }
  // Not shared: a second opener gets EBUSY.
  ::ioctl(fd, TIOCEXCL);
  return fd;
}

bool saveSerial(int fd, termios& saved) {
  return tcgetattr(fd, &saved) == 0;
}

bool restoreSerial(int fd, const termios& saved) {
  return tcsetattr(fd, TCSANOW, &saved) == 0;
}

namespace {
speed_t speedOf(long baud) {
  switch (baud) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return 0;
  }
}
}  // namespace

bool configureSerial(int fd, const SerialSettings& s) {
  const speed_t speed = speedOf(s.baudrate);
  if (speed == 0) {
    errno = EINVAL;
    return false;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~CSIZE;
  switch (s.databits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  t.c_cflag &= ~(PARENB | PARODD);
  if (s.parity == 'e') t.c_cflag |= PARENB;
  if (s.parity == 'o') t.c_cflag |= PARENB | PARODD;
  if (s.stopbits == 2)
    t.c_cflag |= CSTOPB;
  else
    t.c_cflag &= ~CSTOPB;
  t.c_cflag |= CREAD | CLOCAL;
  if (s.flow >= 2)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~CRTSCTS;
  // Reads are timed by poll, not by VTIME (whose unit is 100 ms).
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // The control lines: RTS on with hardware flow, DTR and RTS off without.
  // Pseudo-terminals refuse this; that is no failure of the settings.
  int bits = s.flow >= 2 ? TIOCM_RTS : (TIOCM_RTS | TIOCM_DTR);
  ::ioctl(fd, s.flow >= 2 ? TIOCMBIS : TIOCMBIC, &bits);
  return true;
}

long readSerial(int fd, void* buf, std::size_t n, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return got;
}

long writeSerial(int fd, const void* data, std::size_t n) {
  int err = 0;
  const long done = detail::writeAll(fd, data, n, err,
                                     [](int f, const void* p, std::size_t k) { return ::write(f, p, k); });
  return done == 0 && n > 0 ? -1 : done;
}

bool modemStatus(int fd, int& bits) {
  bits = 0;
  return ::ioctl(fd, TIOCMGET, &bits) == 0;
}

int carrierDetect(int fd) {
  int bits = 0;
  if (!modemStatus(fd, bits)) return -1;
  return (bits & TIOCM_CD) ? 1 : 0;
}

}  // namespace korvell::line
