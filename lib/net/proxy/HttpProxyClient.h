// HTTP CONNECT through a proxy, with Basic, NTLM (the library's own) or Negotiate (the
// security provider) authentication; the proxy's answer, body included, is consumed before
// the socket carries the tunnel.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;
class LogBase;
class OrvaneSocket;
class SocketParams;
class _clsTls;

constexpr uint32_t kProxySendChunk = 2048;
constexpr uint32_t kProxyDrainPiece = 128;
// A proxy's error body is small; a longer chunked body is refused rather than buffered.
constexpr uint32_t kMaxProxyBody = 16u << 20;
// A proxy's reply header is a status line and a few fields; a longer one is refused.
constexpr uint32_t kMaxProxyHeader = 64u << 10;

bool httpProxyConnect(bool tls, OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort,
                      uint32_t waitMs, _clsTls &settings, SocketParams &params, LogBase &log);

bool readChunkedProxyResponse(OrvaneSocket &sock, uint32_t waitMs, SocketParams &params, LogBase &log,
                              DataBuffer &body);
