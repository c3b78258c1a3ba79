// What NTLM asks of the operating system: the version block it reports and the OEM code page
// of non-Unicode strings. Both are fixed here, so messages do not depend on the host.
#pragma once
#include <cstdint>

struct NtlmOsVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t build = 0;
};

// The version written into NTLM version blocks.
NtlmOsVersion ntlmPlatformVersion();
// The OEM code page of non-Unicode NTLM strings and of the LM hash: always 437.
int ntlmPlatformOemCodePage();
