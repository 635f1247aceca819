// The leases that keep a simulated scale's address and the driver's port to
// one test while several run side by side (tests/support/loopback.h).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/loopback.h"

namespace {

using korvell::test::Lease;

std::string kindOfThisTest() {
  return "leasetest" + std::to_string(::getpid());
}

// Holders in this process and in another never share a number, a number the
// `usable` check refuses is passed over, and a lease ends with its holder.
TEST(Lease, HoldersNeverShareANumberAndItIsFreeWhenTheHolderEnds) {
  const std::string kind = kindOfThisTest();
  {
    Lease a(kind, 10, 3), b(kind, 10, 3);
    ASSERT_GE(a.number(), 10);
    ASSERT_GE(b.number(), 10);
    EXPECT_NE(a.number(), b.number());
    // Another process sees both taken and gets the third, then none.
    const pid_t child = ::fork();
    if (child == 0) {
      Lease c(kind, 10, 3), d(kind, 10, 3);
      const bool ok =
          c.number() >= 10 && c.number() != a.number() && c.number() != b.number() && d.number() == -1;
      ::_exit(ok ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the other process got a number held here";
    // The child's lease ended with it: the third number is free again, unless refused.
    Lease e(kind, 10, 3, [&](int n) { return n != 10 && n != 11 && n != 12; });
    EXPECT_EQ(e.number(), -1);
    Lease f(kind, 10, 3);
    EXPECT_GE(f.number(), 10);
    EXPECT_EQ((std::set<int>{a.number(), b.number(), f.number()}).size(), 3u);
  }
  // All three ended with their holders.
  Lease g(kind, 10, 3), h(kind, 10, 3), i(kind, 10, 3);
  EXPECT_EQ((std::set<int>{g.number(), h.number(), i.number()}), (std::set<int>{10, 11, 12}));
  for (int n = 10; n < 13; ++n) ::unlink(("/tmp/korvell-lease." + kind + "." + std::to_string(n)).c_str());
}

}  // namespace
