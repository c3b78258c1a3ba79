// Answering a 401: from the response's WWW-Authenticate values, the Authorization value of the
// next attempt (Digest, the library's own NTLM, SSPI packages, Basic). The request loops decide
// how many rounds run and where the value goes.
#pragma once
#include <string>
#include <vector>

#include "auth/ChallengeAuth.h"
#include "foundation/StringBuffer.h"

class LogBase;
class OrvaneSSPI;
class ProgressMonitor;

struct AuthCredentials : ChallengeCredentials {
    const char *authMethod = "";  // the caller's "AuthMethod"
};

// status is the response's; challenges are the "WWW-Authenticate" values in arrival order.
// target is the path with its query. On failure out is empty.
bool computeAuthorizationValue(int status, const std::vector<std::string> &challenges, const char *target,
                               const char *verb, const AuthCredentials &cred, bool secondLeg, OrvaneSSPI *sspi,
                               bool &negotiationComplete, orvane::StringBuffer &out, ProgressMonitor *pm, LogBase &log);

class HttpControl;
class HttpResult;

// Where one request loop stands in answering 401s.
struct AuthRoundState {
    bool started = false;  // a multi-message scheme (NTLM, Negotiate, Kerberos) sent its first message
    bool secondLeg = false;  // NTLM sent its second message
    bool negotiateDone = false;  // the SSPI context reported completion
    bool done = false;  // no further 401 is answered
};

// What a loop does with a Basic answer: downloads never repeat with it; quick and full requests
// repeat over TLS and, on plain HTTP, log their two notices and let the 401 stand.
struct BasicRoundRule {
    bool allowed = false;
    const char *plainNotice1 = nullptr;
    const char *plainNotice2 = nullptr;
};

enum class AuthRoundResult {
    Repeat,  // value holds the next request's Authorization value
    Final,  // the 401 is the response
    Failed,  // no value could be computed
};

// Answers the 401 in result with the options' login, password, domain and "AuthMethod", and
// moves the state on by the scheme of the value. target is the path with its query.
AuthRoundResult answerAuthChallenge(HttpControl &opts, HttpResult &result, const char *target, const char *verb,
                                    bool tls, const BasicRoundRule &basic, OrvaneSSPI &sspi, AuthRoundState &st,
                                    orvane::StringBuffer &value, ProgressMonitor *pm, LogBase &log);

class HttpConnectionRc;
class _clsTls;

// A 407's offered proxy scheme (lower case, its first word) becomes the method of the
// connection and of the proxy settings; false when the 407 offers none. logName names the
// logged value ("proxyAuthMethodRequired1" or "...2").
bool learnProxyAuthMethod(HttpResult &result, HttpConnectionRc &conn, _clsTls &settings, const char *logName,
                          LogBase &log);
