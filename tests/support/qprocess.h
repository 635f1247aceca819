// Waits on a QProcess that see its end. QProcess learns that its child ended
// only in Qt's event loop or in one of its own waits: a test that polls
// state() without either sees a process that ended as running until its
// deadline.
#pragma once

#include <QProcess>
#include <chrono>

#include "support/waits.h"

namespace korvell::test {

// Whether `p` has ended, or ends within `usual` times the scale (none: asked
// once); its exit code and output are then at hand. Unlike
// QProcess::waitForFinished, true for a process already seen to end.
inline bool waitForEnd(QProcess& p, std::chrono::milliseconds usual = std::chrono::milliseconds(0)) {
  return p.state() == QProcess::NotRunning || p.waitForFinished(static_cast<int>(patience(usual).count()));
}

// waitFor, cut short when `p` ends: whether `ready` held when it was last
// asked. `ready` is asked after each look at the process, so what the
// process did before it ended counts.
template <class Ready>
bool waitWhileRunning(QProcess& p, Ready&& ready, std::chrono::milliseconds usual,
                      std::chrono::microseconds step = std::chrono::milliseconds(10)) {
  bool held = false;
  waitFor(
      [&] {
        const bool over = waitForEnd(p);
        return (held = ready()) || over;
      },
      usual, step);
  return held;
}

}  // namespace korvell::test
