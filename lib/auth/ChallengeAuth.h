// The client's tokens of the two-leg challenge schemes, shared by the HTTP 401 rounds and the
// proxy's 407 rounds: the library's own NTLM, or a package of the security provider (NTLM,
// Negotiate, Kerberos). The first token opens; the answer to the server's challenge follows
// (Negotiate may need more answers). Tokens travel as base64 text.
#pragma once
#include "foundation/StringBuffer.h"

class ClsNtlm;
class LogBase;
class OrvaneSSPI;

// Null texts count as empty.
struct ChallengeCredentials {
    const char *login = "";
    const char *password = "";
    const char *domain = "";
};

// A client of the own NTLM set up with the credentials, the NTLM version and, unless it is
// null or empty, the workstation name. Null when memory runs out; the caller holds the reference.
ClsNtlm *newNtlmClient(const ChallengeCredentials &cred, int ntlmVersion, const char *workstation);

// TYPE1 when type2 is null, else the TYPE3 answer to that base64 TYPE2 message.
bool ntlmToken(ClsNtlm &ntlm, const char *type2, orvane::StringBuffer &token, LogBase &log);

// The provider's first token for the package (challenge null), else its answer to the
// server's base64 challenge; complete tells that the provider needs no further round.
bool sspiToken(OrvaneSSPI &sspi, const char *package, const ChallengeCredentials &cred, const char *challenge,
               bool &complete, orvane::StringBuffer &token, LogBase &log);
