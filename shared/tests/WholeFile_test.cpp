// The logs our programs append to and the files they copy lie in folders
// that others can write: what stands at the name may be no file at all.
#include "WholeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "support/files.h"
#include "support/waits.h"

namespace {

namespace fs = std::filesystem;
namespace sh = korvell::shared;
using korvell::test::readBytes;
using korvell::test::writeBytes;

class SharedWholeFile : public ::testing::Test {
 protected:
  fs::path dir = korvell::test::makeTempDir("sharedwhole.");
  void TearDown() override { korvell::test::removeTree(dir); }
};

// A named pipe at a log's name or at a copy's source is refused at once,
// alone or with a reader or writer at its other end; nothing is made in its
// place, and the copy leaves no file at its target.
TEST_F(SharedWholeFile, ANamedPipeIsRefusedAtOnceForAppendAndCopy) {
  const fs::path fifo = dir / "korcom_ZQ.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path target = dir / "kopi.xml";
  for (const bool otherEnd : {false, true}) {
    SCOPED_TRACE(otherEnd ? "other end open" : "alone");
    const int held = otherEnd ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    auto append = std::async(std::launch::async, [&] {
      const int fd = sh::openAppendNoFollow(fifo);
      return std::make_pair(fd, fd < 0 ? errno : 0);
    });
    auto copy = std::async(std::launch::async, [&] { return sh::copyWholeFile(fifo, target); });
    const bool ended =
        append.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) ==
            std::future_status::ready &&
        copy.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) == std::future_status::ready;
    if (!ended) {
      // Opens both ends so that the blocked thread can end.
      const int r = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (r >= 0) ::close(r);
    }
    const auto [fd, err] = append.get();
    const int copyErr = copy.get();
    if (held >= 0) ::close(held);
    ASSERT_TRUE(ended) << "blocked on the pipe";
    EXPECT_EQ(fd, -1);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(err, EINVAL) << std::strerror(err);
    EXPECT_EQ(copyErr, EINVAL) << std::strerror(copyErr);
    EXPECT_FALSE(fs::exists(target));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left alone";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file";
}

// A regular log grows in place and is created when missing; a copy's source
// reached through a link is copied as before.
TEST_F(SharedWholeFile, ARegularLogGrowsAndALinkedSourceIsCopied) {
  const fs::path log = dir / "korcom_always.log";
  for (int i = 0; i < 2; ++i) {
    const int fd = sh::openAppendNoFollow(log);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::write(fd, "line\r\n", 6), 6);
    ::close(fd);
  }
  EXPECT_EQ(readBytes(log.string()), "line\r\nline\r\n");
  fs::create_symlink(log, dir / "lenke.log");
  EXPECT_EQ(sh::openAppendNoFollow(dir / "lenke.log"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(sh::copyWholeFile(dir / "lenke.log", dir / "kopi.log"), 0);
  EXPECT_EQ(readBytes((dir / "kopi.log").string()), "line\r\nline\r\n");
}

}  // namespace
