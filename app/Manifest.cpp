// Manifest reader and file checksum. The manifest is UTF-16LE after an FF FE mark, otherwise
// ANSI text; lines end at LF, CR LF or a lone CR and hold at most 299 characters.
#include "Manifest.h"

#include <cstdio>
#include <memory>

#include "WideText.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

FileStream openRead(const std::u16string &path) { return FileStream(std::fopen(wtext::toUtf8(path).c_str(), "rb")); }

constexpr int kEnd = -1;

// Reads characters of either encoding with a one-character push-back.
class ManifestCharReader {
public:
    ManifestCharReader(std::FILE *f, bool wide) : m_f(f), m_wide(wide) {}

    int get()
    {
        if (m_pushed != kEnd) {
            int c = m_pushed;
            m_pushed = kEnd;
            return c;
        }
        int lo = std::fgetc(m_f);
        if (lo == EOF)
            return kEnd;
        if (!m_wide)
            return lo;
        int hi = std::fgetc(m_f);
        if (hi == EOF)
            return kEnd;  // an odd byte at the end is not a character
        return lo | hi << 8;
    }

    void unget(int c) { m_pushed = c; }

    // One line without its end; at the end of the file an empty line.
    std::u16string readLine()
    {
        std::u16string units;
        std::string bytes;
        size_t stored = 0;
        while (stored < kManifestLineMax) {
            int c = get();
            if (c == kEnd || c == '\n')
                break;
            if (c == '\r') {
                int n = get();
                if (n != '\n' && n != kEnd)
                    unget(n);
                break;
            }
            if (m_wide)
                units += static_cast<char16_t>(c);
            else
                bytes += static_cast<char>(c);
            ++stored;
        }
        return m_wide ? units : wtext::fromAnsi(bytes);
    }

private:
    std::FILE *m_f;
    bool m_wide;
    int m_pushed = kEnd;
};

}  // namespace

std::u16string addressPartOf(std::u16string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (unsigned char b : wtext::toUtf8(name)) {
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += static_cast<char16_t>(b);
        } else {
            out += u'%';
            out += static_cast<char16_t>(kHex[b >> 4]);
            out += static_cast<char16_t>(kHex[b & 15]);
        }
    }
    return out;
}

std::u16string localNameOf(std::u16string_view name)
{
    std::u16string out(name);
    for (char16_t &c : out)
        if (c == u'?' || c == u'*' || c == u'|' || c == u'<' || c == u'>' || c == u'"' || c == u':')
            c = u'_';
    return out;
}

bool isSafeFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == 0)
            return false;
    return true;
}

ManifestResult readManifest(const std::u16string &manifestPath, const std::u16string &releaseAddress,
                            const std::u16string &downloadFolder, std::vector<FileEntry> &list)
{
    FileStream f = openRead(manifestPath);
    if (!f)
        return ManifestResult::CannotOpen;

    int b0 = std::fgetc(f.get());
    int b1 = b0 == EOF ? EOF : std::fgetc(f.get());
    bool wide = b0 == 0xFF && b1 == 0xFE;
    if (!wide && b1 != EOF)
        std::rewind(f.get());
    // With fewer than two bytes, reading goes on as ANSI from where it stopped (the end).
    ManifestCharReader reader(f.get(), wide);

    std::u16string first = reader.readLine();
    if (!wtext::startsWithNoCase(first, u"Files="))
        return ManifestResult::NoList;
    int count = wtext::toInt(std::u16string_view(first).substr(6));
    if (count <= 0)
        return ManifestResult::NoList;

    for (int i = 0; i < count; ++i) {
        std::u16string line = reader.readLine();
        size_t eq = line.find(u'=');
        if (eq == std::u16string::npos)
            return ManifestResult::Malformed;
        size_t comma = line.find(u',', eq + 1);
        if (comma == std::u16string::npos)
            return ManifestResult::Malformed;
        // Both numbers are plain decimal digits in 32 bits: a value that wraps or carries junk
        // is a damaged manifest, never a different size or checksum.
        const std::u16string_view fields(line);
        uint32_t size = 0, checksum = 0;
        if (!wtext::parsePlainUint32(fields.substr(eq + 1, comma - eq - 1), size) || size == 0 ||
            !wtext::parsePlainUint32(fields.substr(comma + 1), checksum))
            return ManifestResult::Malformed;
        std::u16string name = line.substr(0, eq);
        // The name becomes a local path: it must not leave the download folder.
        if (!isSafeFileName(name))
            return ManifestResult::Malformed;
        FileEntry e;
        e.address = releaseAddress + addressPartOf(name);
        e.localPath = downloadFolder + localNameOf(name);
        e.name = name;
        e.size = size;
        e.checksum = checksum;
        list.push_back(e);
    }
    return ManifestResult::Read;
}

uint32_t fileChecksum(const std::u16string &path, uint32_t &checksum, const volatile bool &closing)
{
    checksum = 0;
    FileStream f = openRead(path);
    if (!f)
        return 0;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return 0;
    long end = std::ftell(f.get());
    if (end < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return 0;
    uint32_t size = static_cast<uint32_t>(end);
    if (size == 0)
        return 0;

    constexpr uint32_t kChunk = 16384, kRead = 4096;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
    uint32_t sum = 0, offset = 0, left = size;
    while (left > 0) {
        if (closing)
            return 0;
        uint32_t want = left < kChunk ? left : kChunk;
        uint32_t have = 0;
        while (have < want) {
            uint32_t n = want - have < kRead ? want - have : kRead;
            size_t got = std::fread(buf.get() + have, 1, n, f.get());
            if (got == 0)
                break;
            have += static_cast<uint32_t>(got);
        }
        if (have < want)
            return 0;
        for (uint32_t i = 0; i < want; ++i, ++offset)
            sum += buf[i] ? buf[i] : offset;
        checksum = sum;
        left -= want;
    }
    return closing ? 0 : size;
}
