// The echo peer of the public-method tests (HttpEchoPeer.py), started once per test program on
// 127.0.0.1 and stopped at exit, plus small helpers to drive an HTTP object against it.
#pragma once
#include <cstdint>
#include <string>

#include "HttpConnectionRcPeers.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "support/TestSupport.h"

namespace echopeer {

// 0 when python3 could not start the peer.
inline uint32_t port()
{
    static httpwire::ChildPeer peer;
    static const bool started = peer.startPython(std::string(ORVANE_SOURCE_DIR) + "/tests/http/client/HttpEchoPeer.py");
    return started ? peer.port() : 0;
}

inline std::string url(const std::string &path) { return "http://127.0.0.1:" + std::to_string(port()) + path; }

// The same bytes HttpEchoPeer.py serves at /file.
inline std::string fileBytes()
{
    std::string s(1000, '\0');
    for (int i = 0; i < 1000; ++i)
        s[i] = static_cast<char>((i * 7 + 3) % 256);
    return s;
}

struct Http {
    ClsHttp *h = ClsHttp::createNew();
    ~Http() { h->decRefCount(); }
    ClsHttp *operator->() { return h; }
    std::string log() { return testsupport::logText(h->m_log); }
};

// A text argument made in place: X("...") binds to a method's XString & parameter.
struct X {
    explicit X(const std::string &utf8) { s.setFromUtf8(utf8.c_str()); }
    operator XString &() { return s; }
    XString s;
};

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace echopeer
