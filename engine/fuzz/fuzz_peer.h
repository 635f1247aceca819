// What the engine's fuzz targets that talk over a line share: a socket pair
// whose far end holds the peer's bytes and then sends nothing more, and a
// fresh engine state with a counting clock and a console that goes nowhere.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/qdcclock.h"
#include "core/qdcstate.h"

// The engine's end is `fd()`; what the engine writes stays unread in the
// other end's buffer.
class FuzzPeer {
 public:
  FuzzPeer(const std::uint8_t* data, std::size_t n) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv_) != 0) return;
    if (n > 0 && write(sv_[1], data, n) < 0) return;
    shutdown(sv_[1], SHUT_WR);
    ok_ = true;
  }
  ~FuzzPeer() {
    for (int fd : sv_)
      if (fd >= 0) close(fd);
  }
  FuzzPeer(const FuzzPeer&) = delete;
  FuzzPeer& operator=(const FuzzPeer&) = delete;
  bool ok() const { return ok_; }
  int fd() const { return sv_[0]; }

 private:
  int sv_[2] = {-1, -1};
  bool ok_ = false;
};

// A state as a new run has it, waiting through a counting clock and
// printing nowhere.
struct FuzzEngine {
  FuzzEngine() {
    s->out = sink;
    s->clock = &clock;
    s->own_signals = false;
    s->environment = [](const std::string&) { return std::optional<std::string>(); };
  }
  ~FuzzEngine() {
    s.reset();
    if (sink) std::fclose(sink);
  }
  FuzzEngine(const FuzzEngine&) = delete;
  FuzzEngine& operator=(const FuzzEngine&) = delete;

  QdcManualClock clock;
  std::FILE* sink = std::fopen("/dev/null", "w");
  std::unique_ptr<QdcState> s = std::make_unique<QdcState>();
};
