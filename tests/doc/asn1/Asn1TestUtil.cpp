// Hex, the system certificates and the asn1parse outline used by the ASN.1 tests.
#include "Asn1TestUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/TestSupport.h"

namespace asn1test {

Bytes fromHex(const std::string &h)
{
    Bytes out;
    std::string digits;
    for (char c : h)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string hex(const DataBuffer &db) { return hex(db.getData(), db.getSize()); }

namespace {

std::string universalName(uint32_t tag)
{
    switch (tag) {
    case 1: return "BOOLEAN";
    case 2: return "INTEGER";
    case 3: return "BIT STRING";
    case 4: return "OCTET STRING";
    case 5: return "NULL";
    case 6: return "OBJECT";
    case 10: return "ENUMERATED";
    case 12: return "UTF8STRING";
    case 16: return "SEQUENCE";
    case 17: return "SET";
    case 18: return "NUMERICSTRING";
    case 19: return "PRINTABLESTRING";
    case 20: return "T61STRING";
    case 22: return "IA5STRING";
    case 23: return "UTCTIME";
    case 24: return "GENERALIZEDTIME";
    case 26: return "VISIBLESTRING";
    case 28: return "UNIVERSALSTRING";
    case 30: return "BMPSTRING";
    default: return "<ASN1 " + std::to_string(tag) + ">";
    }
}

bool printable(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Types whose value both sides show: text strings (when plain ASCII) and integers.
bool textType(const std::string &name)
{
    static const std::set<std::string> names = {"PRINTABLESTRING", "IA5STRING",     "UTCTIME",   "GENERALIZEDTIME",
                                                "VISIBLESTRING",   "NUMERICSTRING", "UTF8STRING"};
    return names.count(name) != 0;
}

}  // namespace

std::vector<std::string> outlineOf(Asn1 &node, int depth)
{
    std::vector<std::string> out;
    LogNull log;
    node.parseNestedContent(false, log);
    std::string name;
    switch (node.tagClass()) {
    case Asn1Class::Universal: name = universalName(node.tagNumber()); break;
    case Asn1Class::Application: name = "appl [ " + std::to_string(node.tagNumber()) + " ]"; break;
    case Asn1Class::ContextSpecific: name = "cont [ " + std::to_string(node.tagNumber()) + " ]"; break;
    case Asn1Class::Private: name = "priv [ " + std::to_string(node.tagNumber()) + " ]"; break;
    }
    DataBuffer content;
    node.getContentBytes(content);
    std::string value;
    std::string text(reinterpret_cast<const char *>(content.getData()), content.getSize());
    if (node.isPrimitive() && node.tagClass() == Asn1Class::Universal) {
        if (name == "INTEGER" && content.getSize()) {
            Bytes b(content.getData(), content.getData() + content.getSize());
            bool neg = b[0] & 0x80;
            if (neg) {  // two's complement magnitude
                for (auto &x : b)
                    x = static_cast<unsigned char>(~x);
                for (size_t i = b.size(); i-- > 0;)
                    if (++b[i] != 0)
                        break;
            }
            size_t s = 0;
            while (s + 1 < b.size() && b[s] == 0)
                s++;
            value = ":" + std::string(neg ? "-" : "") + hex(b.data() + s, b.size() - s);
        } else if (name == "BOOLEAN" && content.getSize() == 1) {
            value = ":" + std::to_string(content.byteAt(0));
        } else if (textType(name) && printable(text)) {
            value = ":" + text;
        }
    }
    std::string length;
    if (node.isIndefinite())
        length = "inf";
    else if (node.isPrimitive())
        length = std::to_string(node.contentLength());
    else {
        // Content length = the children's encodings together.
        uint32_t len = 0;
        for (int i = 0; i < node.numChildren(); i++) {
            DataBuffer enc;
            node.getChild(i)->encodeToDer(enc, false, log);
            len += enc.getSize();
        }
        length = std::to_string(len);
    }
    out.push_back(std::to_string(depth) + " " + length + " " + (node.isPrimitive() ? "prim " : "cons ") + name + value);
    for (int i = 0; i < node.numChildren(); i++) {
        auto sub = outlineOf(*node.getChild(i), depth + 1);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

std::vector<std::string> peerOutline(const Bytes &der)
{
    testsupport::TempDir dir;
    auto file = dir.path() / "in.der";
    testsupport::writeFileBytes(file, der.data(), der.size());
    auto r = testsupport::runCommand("openssl asn1parse -inform DER -in " + file.string() + " 2>/dev/null");
    std::vector<std::string> out;
    if (r.exitCode != 0)
        return out;
    // Lines look like "  12:d=1  hl=2 l=   5 prim: NAME (padded to 18)  :value" (no regex:
    // hex dumps make lines long).
    std::istringstream in(r.out);
    std::string l;
    while (std::getline(in, l)) {
        size_t d = l.find(":d="), hl = l.find(" hl="), len = l.find(" l=", hl == std::string::npos ? 0 : hl + 1);
        size_t kind = l.find(": ", len == std::string::npos ? 0 : len);
        if (d == std::string::npos || hl == std::string::npos || len == std::string::npos ||
            kind == std::string::npos || kind < 4)
            continue;
        std::string depth = l.substr(d + 3, hl - d - 3);
        std::string length = l.substr(len + 3, kind - 4 - len - 3);
        auto trim = [](std::string &t) {
            while (!t.empty() && t.front() == ' ')
                t.erase(0, 1);
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
        };
        trim(depth);
        trim(length);
        std::string form = l.substr(kind - 4, 4);
        std::string rest = l.substr(kind + 2);
        std::string name = rest.substr(0, std::min<size_t>(rest.size(), 18));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        std::string value = rest.size() > 18 ? rest.substr(18) : "";
        if (name == "EOC")
            continue;
        bool keep = (name == "INTEGER" || name == "BOOLEAN" ||
                     (textType(name) && printable(value.substr(value.empty() ? 0 : 1))));
        if (name == "INTEGER" && value.rfind(":BAD", 0) == 0)
            keep = false;
        out.push_back(depth + " " + length + " " + form + " " + name + (keep ? value : ""));
    }
    return out;
}

}  // namespace asn1test
