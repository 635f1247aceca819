// The owner of a loopback connection's other end, found through /proc.
#include "peerowner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using korcom::loopbackPeerOwner;
using korcom::socketInodes;

TEST(PeerOwner, InodesByBothPortsFromTheTableText) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1111 1\n"
      "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 2222 1\n"
      "   2: 0100007F:C351 0100007F:1F90 06 00000000:00000000 03:00000000 00000000     0        0 0 3\n"
      "   3: 0100007F:c350 0100007F:1f90 01 garbled\n"
      "   4: 00000000000000000000000001000000:C350 00000000000000000000000001000000:1F90 01 0:0 0:0 0 0 0 "
      "3333\n";
  EXPECT_EQ(socketInodes(table, 0xC350, 0x1F90), (std::set<unsigned long>{2222, 3333}));
  EXPECT_TRUE(socketInodes(table, 0xC351, 0x1F90).empty()) << "no process holds a socket of inode 0";
  EXPECT_TRUE(socketInodes(table, 0x1F90, 0xC350).empty()) << "the other way round is our own end";
}

TEST(PeerOwner, ThisProcessOwnsItsOwnConnectionAndNoOtherProcessDoes) {
  const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(srv, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  sockaddr_in c{};
  len = sizeof c;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&c), &len), 0);
  const auto ourPort = ntohs(a.sin_port), peerPort = ntohs(c.sin_port);
  EXPECT_EQ(loopbackPeerOwner(ourPort, peerPort, {::getppid(), ::getpid()}), ::getpid());
  EXPECT_EQ(loopbackPeerOwner(ourPort, peerPort, {::getppid()}), std::nullopt);
  EXPECT_EQ(loopbackPeerOwner(peerPort, ourPort, {::getpid()}), std::nullopt)
      << "an end not yet accepted belongs to no process";
  ::close(client);
  ::close(srv);
}
