// Answering a 401: from the response's WWW-Authenticate values, the Authorization value of the
// next attempt (Digest, the library's own NTLM, SSPI packages, Basic). The request loops decide
// how many rounds run and where the value goes.
#pragma once
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"

class LogBase;
class OrvaneSSPI;
class ProgressMonitor;

struct AuthCredentials {
    const char *login = "";
    const char *password = "";
    const char *domain = "";
    const char *authMethod = "";  // the caller's "AuthMethod"
};

// status is the response's; challenges are the "WWW-Authenticate" values in arrival order.
// target is the path with its query. On failure out is empty.
bool computeAuthorizationValue(int status, const std::vector<std::string> &challenges, const char *target,
                               const char *verb, const AuthCredentials &cred, bool secondLeg, OrvaneSSPI *sspi,
                               bool &negotiationComplete, orvane::StringBuffer &out, ProgressMonitor *pm, LogBase &log);
