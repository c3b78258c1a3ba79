// Plain blocking loopback sockets for the network benchmarks: the peer side of every pair, and
// the baseline our connection objects are timed against.
#pragma once
#include <cstddef>
#include <cstdint>

// A socket listening on 127.0.0.1 at a port the system picks (written to `port`).
int listenLoopback(uint16_t &port);
// A socket connected to 127.0.0.1:port, or -1.
int plainConnect(uint16_t port);
// Sends or receives `total` bytes in pieces of at most `piece`; false when the peer stops first.
bool plainSendAll(int fd, uint64_t total, size_t piece);
bool plainRecvAll(int fd, uint64_t total, size_t piece);
