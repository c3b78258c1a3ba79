// SOCKS4 and SOCKS5 (RFC 1928, login by RFC 1929) clients: connect the socket to the proxy
// and ask it to connect onward; on success the socket carries the tunnelled stream.
// `_clsSocksClient::socks5Connect` is declared with the settings in net/_clsTcp.h.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class ByteCursor;
class LogBase;
class OrvaneSocket;
class SocketParams;
class _clsTls;

enum class SocksVersion : uint8_t { V4 = 4, V5 = 5 };
enum class Socks4Command : uint8_t { Connect = 1 };
enum class Socks4Result : uint8_t { Granted = 90 };
enum class Socks5Method : uint8_t { None = 0, UserPassword = 2 };
enum class Socks5AuthVersion : uint8_t { V1 = 1 };
enum class Socks5Command : uint8_t { Connect = 1 };
enum class Socks5AddressType : uint8_t { Ipv4 = 1, Domain = 3, Ipv6 = 4 };
enum class Socks5Reply : uint8_t { Succeeded = 0 };

constexpr uint32_t kSocksSendChunk = 2048;
constexpr uint32_t kSocks4ReplySize = 8;
constexpr uint8_t kSocks4ReplyVersion = 0;

// The 4-byte head of a SOCKS5 connect reply and how many address bytes follow it.
enum class Socks5ReplyStatus { Ok, Truncated, Rejected, BadAddressType };
struct Socks5ReplyHead {
    uint8_t version = 0;
    uint8_t reply = 0;
    uint8_t addressType = 0;
};
Socks5ReplyStatus parseSocks5ReplyHead(ByteCursor &c, Socks5ReplyHead &out);
// The result code of an 8-byte SOCKS4 reply; false when truncated or its version byte is not 0.
bool parseSocks4Reply(ByteCursor &c, uint8_t &resultCode);

bool socks4Connect(OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort, uint32_t waitMs,
                   _clsTls &settings, orvane::StringBuffer &resolvedIp, SocketParams &params, LogBase &log);
