// The online test's echo against this computer only: 127.0.0.1, localhost
// (from /etc/hosts), and addresses for which nothing may be sent at all.
#include "basPing.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <iostream>

namespace korvell::korapp {
namespace {

std::string dotted(std::uint32_t v) {
  in_addr a{};
  a.s_addr = v;
  return inet_ntoa(a);
}

TEST(BasPing, DottedAddressesAreReadOnlyWhenTheyAreWhole) {
  EXPECT_EQ(dotted(*adresseTilLong("10.0.0.1")), "10.0.0.1");
  const auto v = *adresseTilLong("10.0.0.1");
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&v)[0], 10);  // first part in the lowest byte
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&v)[3], 1);
  EXPECT_EQ(dotted(*adresseTilLong("255.255.0.7")), "255.255.0.7");
  for (const char* bad : {"10.0.0", "10.0.0.1.5", "10.a.0.1", "127.0.0.300", "", "1..2.3", "-1.0.0.1",
                          "10.0.0.1 ", "0x7f.0.0.1", "1000.0.0.1"}) {
    EXPECT_FALSE(adresseTilLong(bad)) << bad;
  }
}

TEST(BasPing, LoopbackAnswersAndBrokenAddressesSendNothing) {
  const EchoKind kind = availableEchoKind();
  if (kind == EchoKind::None) {
    GTEST_SKIP() << "this process can send no ICMP echo: no unprivileged ICMP socket "
                    "(net.ipv4.ping_group_range), no raw socket (not root) and no ping program";
  }
  std::cout << "echo sent through: " << echoKindName(kind) << std::endl;
  RecordProperty("echo_kind", echoKindName(kind));

  const auto localhost = hentIPFraNavn("localhost");
  ASSERT_FALSE(localhost.empty());
  EXPECT_EQ(localhost.front().rfind("127.", 0), 0u) << localhost.front();

  int pumped = 0;
  const auto pump = [&] { ++pumped; };
  for (const char* host : {"127.0.0.1", "localhost", " 127.0.0.1 "}) {
    EchoResult r;
    EXPECT_TRUE(erEnhetOnline(host, 1000, pump, &r)) << host << ": " << r.why;
    EXPECT_EQ(r.kind, kind) << host;
  }
  for (const char* host :
       {"", "   ", "127.0.0.300", "127.0.0", "127.0.0.1.5", "127.a.0.1", "0.0.0.0", "10"}) {
    EchoResult r;
    EXPECT_FALSE(erEnhetOnline(host, 1000, pump, &r)) << host;
    EXPECT_EQ(r.kind, EchoKind::None) << host << " must send nothing";
  }
}

TEST(BasPing, EveryKindThatCanSendHereGetsLoopbacksAnswer) {
  int tried = 0;
  for (EchoKind kind : {EchoKind::IcmpSocket, EchoKind::RawSocket, EchoKind::SystemPing}) {
    const EchoResult r = pingHostBy(kind, *adresseTilLong("127.0.0.1"), 1000);
    if (r.kind == EchoKind::None) {
      std::cout << echoKindName(kind) << ": not usable here (" << r.why << ")" << std::endl;
      continue;
    }
    ++tried;
    std::cout << echoKindName(kind) << ": " << (r.answered ? "answered" : "no answer") << std::endl;
    EXPECT_TRUE(r.answered) << echoKindName(kind);
  }
  if (tried == 0) GTEST_SKIP() << "no kind of ICMP echo can be sent from this process";
}

}  // namespace
}  // namespace korvell::korapp
