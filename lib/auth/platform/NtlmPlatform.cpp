// Fixed answers in place of the host's version and OEM code page queries.
#include "auth/platform/NtlmPlatform.h"

namespace {
enum : int { kOemUnitedStates = 437 };
// The client version announced when the version flag is negotiated.
constexpr NtlmOsVersion kAnnouncedVersion{10, 0, 19041};
}  // namespace

NtlmOsVersion ntlmPlatformVersion() { return kAnnouncedVersion; }

int ntlmPlatformOemCodePage() { return kOemUnitedStates; }
