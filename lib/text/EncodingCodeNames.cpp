// Names of the numbered binary-to-text encodings. Numbers without an encoding read as base64.
#include "text/EncodingCodeNames.h"

const char *encodingCodeToName(int code)
{
    switch (code) {
    case 1: return "base64";
    case 2: return "qp";
    case 3: return "hex";
    case 4: return "url";
    case 6: return "ansi";
    case 7: return "base32";
    case 8: return "uu";
    case 10: return "modBase64";
    case 11: return "url_rfc1738";
    case 12: return "url_rfc2396";
    case 13: return "url_rfc3986";
    case 14: return "url_oauth";
    case 15: return "q";
    case 16: return "b";
    case 17: return "base58";
    case 18: return "fingerprint";
    case 19: return "decimal";
    case 20: return "base64url";
    case 21: return "eda";
    case 22: return "json";
    case 23: return "declist";
    case 24: return "base64_mime";
    case 25: return "hexlower";
    case 26: return "ascii85";
    case 29: return "itida";
    default: return "base64";
    }
}
