// Test support for the TCP road (tcp_support.cpp): a fresh link's hooks, the
// silence limit for a peer that answers, and the protocol-1 simulator as a
// child process.
#pragma once

#include <string>
#include <vector>

#include "link/qdciop.h"
#include "transport/tcp/qdtrtcp.h"

// Hooks that collect status kinds, sleeps and traces (each when given) and
// never really sleep, the run's result checks, and tcp_answer_silence.
void tcp_test_hooks(qdc_link& lk, std::vector<int>* status_kinds, std::vector<u32>* sleeps,
                    std::vector<std::string>* traces);
// Empty reads of 0.1 s after which a peer that answers counts as silent:
// long enough for a peer on a busy machine (KORVELL_TEST_WAIT_SCALE widens it).
u16 tcp_answer_silence();
// The empty reads of every answer read the traces tell of (the link's own
// measure of how long it waited), for a test that traced into `traces`; -1
// when they tell of no answer read.
long tcp_empty_reads(const std::vector<std::string>& traces);
// The empty reads of the answer reads after the one that brought the last
// bytes: how long the engine went on waiting once the device had said its
// last; -1 when the traces tell of no answer read after it.
long tcp_empty_reads_after_data(const std::vector<std::string>& traces);
// Whether the other end of connected socket `fd` has hung up (its close is
// there to be read); asks without waiting and without taking any bytes.
bool tcp_peer_hung_up(int fd);

// Starts tools/scalesim with the arguments; returns its pid and port, or pid -1.
int tcp_sim_start(const std::vector<std::string>& extra, int& port);
// Stops a simulator tcp_sim_start started.
void tcp_sim_stop(int pid);
