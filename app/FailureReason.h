// The line of a failed transfer's log that says why it failed, for a user who does not read
// the whole log (a refused certificate alone leaves kilobytes of handshake trace).
#pragma once
#include <string>

// From the HTTP client's last error text: for a refused server certificate, what the check
// that refused it logged last ("The server certificate does not name this IP address.");
// for another failure to connect, the connection's fail reason ("Connection rejected"); for an
// error answer, its status ("404 Not Found"). Empty when the text names none of these.
std::u16string failureReason(const char16_t *lastErrorText);
