// The nameConstraints extension of a CA (RFC 5280 4.2.1.10): its permitted and excluded subtrees,
// and the match of one certificate's names against them. dNSName, rfc822Name, iPAddress and
// directoryName subtrees are checked; a name of any other form under a critical extension that
// constrains that form cannot be checked and is reported as such.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "pki/GeneralName.h"

struct X509Extension;

struct NameConstraints {
    std::vector<GeneralName> permitted;
    std::vector<GeneralName> excluded;
    bool critical = false;
};

enum class NameConstraintsStatus : uint8_t {
    Ok = 0,
    Malformed,  // not SEQUENCE { [0] subtrees OPTIONAL, [1] subtrees OPTIONAL } with at least one
    BadSubtree,  // a GeneralSubtree that is not SEQUENCE { base, minimum, maximum }
    MinMaxUsed,  // minimum other than 0 or a maximum: the profile forbids both
    BadBase,  // the base GeneralName does not read (the GeneralName status tells why)
};

// Reads the extension's value (the DER inside extnValue). On BadBase, baseStatus tells why.
NameConstraintsStatus readNameConstraints(std::span<const unsigned char> value, NameConstraints &out,
                                          GeneralNameStatus &baseStatus);

enum class NameMatch : uint8_t {
    Ok = 0,
    NotPermitted,  // permitted subtrees of the name's form exist and none holds it
    Excluded,  // an excluded subtree holds it
    Uncheckable,  // a form the library cannot check, constrained by a critical extension
    BadName,  // a name whose syntax the check needs is broken (a mailbox without '@')
};

// One name of a certificate against one CA's constraints.
NameMatch matchNameConstraints(const NameConstraints &nc, const GeneralName &name);

// The load-time check of the name extensions a certificate carries: no GeneralName of a
// subjectAltName, issuerAltName or name-constraint subtree may have a fault of its form
// (generalNameFormFault). DER that does not decode as the extension's type is left to the
// readers, which report it, and fails any path through the certificate. On failure the
// offending extension's OID content and a reason text are given back.
bool nameExtensionsWellFormed(const std::vector<X509Extension> &extensions, std::span<const unsigned char> &badOid,
                              const char *&reason);
