// SSH message numbers (RFC 4250 section 4.1) and their names in the session log.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

enum SshMsgType : uint8_t {
    kSshMsgDisconnect = 1,
    kSshMsgIgnore = 2,
    kSshMsgUnimplemented = 3,
    kSshMsgDebug = 4,
    kSshMsgServiceRequest = 5,
    kSshMsgServiceAccept = 6,
    kSshMsgExtInfo = 7,  // RFC 8308
    kSshMsgKexInit = 20,
    kSshMsgNewKeys = 21,
    kSshMsgKexDhInit = 30,
    kSshMsgKexDhReply = 31,  // also KEX_DH_GEX_GROUP
    kSshMsgKexDhGexInit = 32,
    kSshMsgKexDhGexReply = 33,
    kSshMsgKexDhGexRequest = 34,
    kSshMsgUserauthRequest = 50,
    kSshMsgUserauthFailure = 51,
    kSshMsgUserauthSuccess = 52,
    kSshMsgUserauthBanner = 53,
    kSshMsgUserauthPkOk = 60,
    kSshMsgUserauthInfoResponse = 61,
    kSshMsgGlobalRequest = 80,
    kSshMsgRequestSuccess = 81,
    kSshMsgRequestFailure = 82,
    kSshMsgChannelOpen = 90,
    kSshMsgChannelOpenConfirmation = 91,
    kSshMsgChannelOpenFailure = 92,
    kSshMsgChannelWindowAdjust = 93,
    kSshMsgChannelData = 94,
    kSshMsgChannelExtendedData = 95,
    kSshMsgChannelEof = 96,
    kSshMsgChannelClose = 97,
    kSshMsgChannelRequest = 98,
    kSshMsgChannelSuccess = 99,
    kSshMsgChannelFailure = 100,
};

// Reason codes of DISCONNECT (RFC 4253 section 11.1).
enum SshDisconnectReason : uint32_t {
    kSshDisconnectProtocolError = 2,
    kSshDisconnectKeyExchangeFailed = 3,
    kSshDisconnectMacError = 5,
    kSshDisconnectCompressionError = 6,
    kSshDisconnectByApplication = 11,
};
// The DISCONNECT text after a failed key exchange: the server is left in the middle of it, so
// the connection cannot go on.
inline constexpr const char *kSshKexFailedText = "Key exchange failed.";

// The log name of a message number; other numbers are written in decimal.
void sshMsgName(uint32_t number, orvane::StringBuffer &out);
inline bool sshIsChannelMsg(uint32_t t) { return t >= kSshMsgChannelOpenConfirmation && t <= kSshMsgChannelFailure; }
// Numbers 30 to 49 belong to the negotiated key-exchange method (RFC 4250 section 4.1.2).
inline constexpr uint32_t kSshMsgKexMethodLast = 49;
inline bool sshIsKexMethodMsg(uint32_t t) { return t >= kSshMsgKexDhInit && t <= kSshMsgKexMethodLast; }
