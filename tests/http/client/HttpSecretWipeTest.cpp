// Credentials the HTTP object holds or builds are wiped when their buffers are freed: the
// proxy password with its settings, postBody's request buffer (a login envelope travels there),
// the replaced content of an XML node (the envelope's password node is masked before logging)
// and the text of a parsed service-account JSON.
#include <gtest/gtest.h>

#include <string>

#include "HttpConnectionRcPeers.h"
#include "doc/xml/ClsXml.h"
#include "foundation/SecureWipe.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "http/message/ClsHttpResponse.h"
#include "pki/ClsCert.h"

namespace {

std::string g_wiped;
void recordWipe(const void *p, size_t n) { g_wiped.append(static_cast<const char *>(p), n); }

// Collects every wiped range while it lives.
class WipeRecorder {
public:
    WipeRecorder()
    {
        g_wiped.clear();
        setSecureWipeObserver(recordWipe);
    }
    ~WipeRecorder() { setSecureWipeObserver(nullptr); }
    bool saw(const std::string &text) const { return g_wiped.find(text) != std::string::npos; }
};

TEST(HttpSecretWipe, ProxyPasswordGoesWithItsSettings)
{
    WipeRecorder w;
    {
        _clsTls settings;
        settings.m_httpProxyPassword.setString("proxy-pw-1234567");
    }
    EXPECT_TRUE(w.saw("proxy-pw-1234567"));
}

TEST(HttpSecretWipe, PostBodyRequestBufferIsWiped)
{
    WipeRecorder w;
    ClsHttp *h = ClsHttp::createNew();
    XString url, body;
    // Nothing listens there: the request is built, the connection fails, the buffer is freed.
    url.setFromUtf8(("http://127.0.0.1:" + std::to_string(httpwire::freePort()) + "/sts").c_str());
    body.setFromUtf8("<o:Password>envelope-secret-99</o:Password>");
    ClsHttpResponse *resp = h->postBody(url, body, nullptr, h->m_log);
    if (resp)
        resp->decRefCount();
    h->decRefCount();
    EXPECT_TRUE(w.saw("envelope-secret-99"));
}

TEST(HttpSecretWipe, ReplacedXmlContentIsWiped)
{
    WipeRecorder w;
    ClsXml *xml = ClsXml::createNew();
    ASSERT_NE(xml, nullptr);
    xml->setTag("o:Password");
    xml->setContent("xml-secret-77");
    xml->setContent("****");
    EXPECT_TRUE(w.saw("xml-secret-77"));
    xml->decRefCount();
}

TEST(HttpSecretWipe, ServiceAccountJsonTextIsWiped)
{
    WipeRecorder w;
    ClsCert *cert = ClsCert::create();
    ASSERT_NE(cert, nullptr);
    XString json;
    // The key is no key: loading fails after the JSON was parsed, which is all that matters here.
    json.setFromUtf8("{\"type\": \"service_account\", \"private_key\": \"-----BEGIN PRIVATE KEY-----\\njson-secret-"
                     "4242\\n-----END PRIVATE KEY-----\\n\"}");
    EXPECT_FALSE(cert->SetPrivateKeyFromServiceAccountJson(json));
    cert->decRefCount();
    // The escaped form ("\n" as two characters) is the document's own text, not the PEM taken from it.
    EXPECT_TRUE(w.saw("json-secret-4242\\n-----END"));
}

}  // namespace
