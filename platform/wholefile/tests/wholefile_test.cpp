// Files written whole and logs that refuse a link, on a real folder.
#include "wholefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include "support/files.h"
#include "support/waits.h"

namespace {

namespace fs = std::filesystem;
namespace wf = korvell::wholefile;
using korvell::test::readBytes;
using korvell::test::writeBytes;

class WholeFile : public ::testing::Test {
 protected:
  fs::path dir = korvell::test::makeTempDir("wholefile.");
  void TearDown() override { korvell::test::removeTree(dir); }
  std::string at(const char* name) const { return (dir / name).string(); }
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }
};

TEST_F(WholeFile, ReplacesTheNameOnlyWhenCommitted) {
  writeBytes(at("stat.1"), "old line");
  {
    wf::Writer w(at("stat.1"));
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("new", 3));
    // Until the commit a reader sees the old file.
    EXPECT_EQ(readBytes(at("stat.1")), "old line");
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(readBytes(at("stat.1")), "new");
  {
    wf::Writer w(at("stat.1"));
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("lost", 4));
  }  // given up: the old content stays, no temporary file is left
  EXPECT_EQ(readBytes(at("stat.1")), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WholeFile, LinkUnderTheNameIsReplacedItsTargetKept) {
  writeBytes(at("target"), "keep me");
  fs::create_symlink(at("target"), at("marker"));
  ASSERT_TRUE(wf::writeWhole(at("marker"), "whole"));
  EXPECT_FALSE(fs::is_symlink(at("marker")));
  EXPECT_EQ(readBytes(at("marker")), "whole");
  EXPECT_EQ(readBytes(at("target")), "keep me");
  // A folder that cannot be written leaves the name as it was.
  EXPECT_FALSE(wf::writeWhole(at("no/such/folder/file"), "x"));
}

TEST_F(WholeFile, LogsRefuseALinkAndGrowInPlaceOtherwise) {
  writeBytes(at("target"), "keep me");
  fs::create_symlink(at("target"), at("qdc_bat.1"));
  for (const char* mode : {"ab", "r+b", "wb", "a+"}) {
    errno = 0;
    EXPECT_EQ(wf::openNoFollow(at("qdc_bat.1"), mode), nullptr) << mode;
    EXPECT_EQ(errno, ELOOP) << mode;
  }
  EXPECT_EQ(readBytes(at("target")), "keep me");
  for (int i = 0; i < 2; ++i) {
    std::FILE* f = wf::openNoFollow(at("err.log"), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(readBytes(at("err.log")), "line\nline\n");
}

// Runs `open` on a thread; a result within a minute, or nullopt when it is
// still blocked (then `release` opens the other end, so the thread can end).
std::optional<std::pair<int, int>> openedWithin(const std::function<int()>& open,
                                                const std::function<void()>& release) {
  auto result = std::async(std::launch::async, [&] {
    const int fd = open();
    return std::make_pair(fd, fd < 0 ? errno : 0);
  });
  if (result.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) == std::future_status::ready)
    return result.get();
  release();
  const auto late = result.get();
  if (late.first >= 0) ::close(late.first);
  return std::nullopt;
}

// Whatever stands at a name that is no regular file (a named pipe with or
// without its other end, a socket, a folder, a link) is refused at once, in
// every way a log or an input is opened; a regular file opens blocking as
// usual.
TEST_F(WholeFile, OnlyARegularFileIsOpenedAndNothingElseBlocks) {
  const std::string fifo = at("korcom_always.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = at("folder.log");
  fs::create_directory(folder);
  const std::string sock = at("socket.log");
  const int sfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(sfd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  writeBytes(at("plain.log"), "x");
  fs::create_symlink(at("plain.log"), at("link.log"));
  fs::create_symlink(fifo, at("fifolink.log"));

  // Releases an open that blocks on the pipe by opening its other end.
  const auto release = [&] {
    const int r = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (r >= 0) ::close(r);
  };
  struct Name {
    std::string path;
    wf::Links links;
    int err;
    const char* what;
  };
  const Name names[] = {
      {fifo, wf::Links::Refuse, EINVAL, "named pipe"},
      {folder, wf::Links::Refuse, EINVAL, "folder"},
      {sock, wf::Links::Refuse, EINVAL, "socket"},
      {at("link.log"), wf::Links::Refuse, ELOOP, "link"},
      {at("fifolink.log"), wf::Links::Follow, EINVAL, "link to a named pipe, followed"},
  };
  const int flagSets[] = {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC};
  // Alone, and with both ends of the pipe held open by another.
  for (const bool otherEnd : {false, true}) {
    const int held = otherEnd ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    if (otherEnd) {
      ASSERT_GE(held, 0);
    }
    for (const Name& n : names) {
      for (const int flags : flagSets) {
        const auto r = openedWithin([&] { return wf::openRegular(n.path, flags, 0644, n.links); }, release);
        ASSERT_TRUE(r.has_value()) << n.what << " blocks, flags " << flags;
        EXPECT_EQ(r->first, -1) << n.what << " opened, flags " << flags;
        if (r->first >= 0) ::close(r->first);
        EXPECT_EQ(r->second, n.err) << n.what << ", flags " << flags << ": " << std::strerror(r->second);
      }
      for (const char* mode : {"ab", "r+b", "wb", "rb"}) {
        if (n.links == wf::Links::Follow) continue;
        const auto r = openedWithin(
            [&] {
              std::FILE* f = wf::openNoFollow(n.path, mode);
              if (!f) return -1;
              std::fclose(f);
              return 0;
            },
            release);
        ASSERT_TRUE(r.has_value()) << n.what << " blocks, mode " << mode;
        EXPECT_EQ(r->first, -1) << n.what << ", mode " << mode;
      }
    }
    if (held >= 0) ::close(held);
  }
  ::close(sfd);
  EXPECT_EQ(readBytes(at("plain.log")), "x");

  // A regular file, directly or through a link that may be followed.
  for (const auto& [path, links] :
       {std::pair{at("plain.log"), wf::Links::Refuse}, std::pair{at("link.log"), wf::Links::Follow},
        std::pair{at("new.log"), wf::Links::Refuse}}) {
    const int fd = wf::openRegular(path, O_WRONLY | O_APPEND | O_CREAT, 0644, links);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << path;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << path;
    EXPECT_EQ(::write(fd, "y", 1), 1);
    ::close(fd);
  }
  EXPECT_EQ(readBytes(at("plain.log")), "xyy");
  EXPECT_EQ(readBytes(at("new.log")), "y");
}

}  // namespace
