// libFuzzer target for the known-hosts reader: any text loads without a crash and in bounded
// time; the lookups answer consistently (a revoked key is revoked for every host; a key written
// as a new entry for a host is then known for it).
// Built by the ORVANE_FUZZ option as fuzz_SshKnownHosts.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "net/ssh/SshKnownHosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    FuzzReader r{data, size};
    const uint8_t hostLen = r.byte() % 40;
    const std::vector<unsigned char> hostBytes = r.take(hostLen);
    std::string host;
    for (unsigned char c : hostBytes)
        host.push_back(c > 0x20 && c < 0x7F && c != ',' && c != '*' && c != '?' && c != '!' && c != '[' && c != '#' &&
                               c != '@' && c != '|'
                           ? (char)c
                           : 'h');
    if (host.empty())
        host = "h";
    const uint16_t port = (uint16_t)(r.byte() << 8 | r.byte());
    std::vector<unsigned char> key = {0, 0, 0, 11, 's', 's', 'h', '-', 'e', 'd', '2', '5', '5', '1', '9', 0, 0, 0, 32};
    const std::vector<unsigned char> k = r.take(32);
    key.insert(key.end(), k.begin(), k.end());
    const std::string text(reinterpret_cast<const char *>(r.p), r.n);

    SshKnownHosts list;
    list.load(text);
    const SshKnownHostsStatus st = list.check(host, port, key);
    if (st == SshKnownHostsStatus::Revoked && list.check("other.invalid", 22, key) != SshKnownHostsStatus::Revoked)
        fuzzFail("a revoked key is revoked for one host only");

    list.load(text + "\n" + SshKnownHosts::entryLine(host, port, key) + "\n");
    const SshKnownHostsStatus after = list.check(host, port, key);
    if (after != SshKnownHostsStatus::Known && after != SshKnownHostsStatus::Revoked)
        fuzzFail("an added entry is not found");
    return 0;
}
