// The 401 answer's scheme choice: Digest wins wherever it is offered, the library's NTLM for a
// named login, SSPI for "default", Basic last; a status other than 401 or no usable scheme fails.
#include "http/client/HttpAuthRound.h"

#include <gtest/gtest.h>

#include "foundation/LogBase.h"

using orvane::StringBuffer;

TEST(HttpAuthRound, SchemeChoice)
{
    struct Case {
        std::vector<std::string> challenges;
        const char *login;
        bool ok;
        const char *prefix;
    };
    const Case cases[] = {
        {{"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"abc\", qop=\"auth\""}, "u", true, "Digest "},
        {{"NTLM"}, "u", true, "NTLM TlRMTVNTUAAB"},  // TYPE1
        {{"NTLM"}, "default", false, ""},  // SSPI without a context
        {{"Basic realm=\"r\""}, "u", true, "Basic dTpw"},
        {{"Bearer realm=\"r\""}, "u", false, ""},
        {{}, "u", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        LogNull log;
        AuthCredentials cred;
        cred.login = c.login;
        cred.password = "pw";
        if (std::string(c.prefix) == "Basic dTpw")
            cred.password = "p";
        bool done = false;
        StringBuffer out;
        EXPECT_EQ(computeAuthorizationValue(401, c.challenges, "/x?y=1", "GET", cred, false, nullptr, done, out,
                                            nullptr, log),
                  c.ok);
        EXPECT_TRUE(out.beginsWith(c.prefix)) << out.getString();
    }
    LogNull log;
    bool done = false;
    StringBuffer out;
    EXPECT_FALSE(computeAuthorizationValue(200, {"Basic"}, "/", "GET", AuthCredentials{}, false, nullptr, done, out,
                                           nullptr, log));
}
