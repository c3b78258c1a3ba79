// Finding the reason of a failed transfer in the HTTP client's last error text. The text is
// the client's log: one entry per line, indented by context, "--name" closing a context.
#include "FailureReason.h"

#include <string_view>
#include <vector>

namespace {

// Entries of the log that mark a failure; what follows the prefix is their value.
constexpr std::u16string_view kCertRefused = u"SSL server certificate verification failed.";
constexpr std::u16string_view kConnectFail = u"ConnectFailReason: ";
constexpr std::u16string_view kStatusCode = u"statusCode: ";
constexpr std::u16string_view kStatusText = u"statusText: ";

// Status codes from this one on are error answers.
enum : int { kFirstErrorStatus = 400 };

bool startsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The log's entries in order, indentation removed; context closes are left out, so that the
// entry before a summary is the last thing the failing step logged.
std::vector<std::u16string_view> entriesOf(std::u16string_view text)
{
    std::vector<std::u16string_view> entries;
    while (!text.empty()) {
        size_t end = text.find(u'\n');
        std::u16string_view line = text.substr(0, end);
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == u'\r' || line.back() == u' '))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == u' ')
            line.remove_prefix(1);
        if (!line.empty() && !startsWith(line, u"--"))
            entries.push_back(line);
    }
    return entries;
}

int statusOf(std::u16string_view digits)
{
    int n = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9' || n > 999)
            return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}

}  // namespace

std::u16string failureReason(const char16_t *lastErrorText)
{
    if (!lastErrorText)
        return std::u16string();
    const std::vector<std::u16string_view> entries = entriesOf(lastErrorText);
    // The first mark wins: an error answer's body, the server's own text, comes after its
    // status and can never stand in for a reason.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::u16string_view e = entries[i];
        if (e == kCertRefused)
            return i > 0 ? std::u16string(entries[i - 1]) : std::u16string(e);
        if (startsWith(e, kConnectFail))
            return std::u16string(e.substr(kConnectFail.size()));
        if (startsWith(e, kStatusCode)) {
            const std::u16string_view code = e.substr(kStatusCode.size());
            if (statusOf(code) < kFirstErrorStatus)
                continue;
            std::u16string reason(code);
            if (i + 1 < entries.size() && startsWith(entries[i + 1], kStatusText))
                reason += u" " + std::u16string(entries[i + 1].substr(kStatusText.size()));
            return reason;
        }
    }
    return std::u16string();
}
