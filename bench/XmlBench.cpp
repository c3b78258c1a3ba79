// XML parse and indented-write throughput on 32 MiB of generated records (attributes, nested
// elements, entities, CDATA, UTF-8 text), against libxml2 (xmlReadMemory, xmlDocDumpMemory) and
// pugixml (load_buffer, save) on the same bytes in the same run. Freeing is part of each parse.
// The WarmHeap rows set one allocator setting for the process first (BenchHeap.h), so neither
// side pays fresh pages per pass and the parse work itself is compared; run the other rows in a
// process of their own to see each side with its allocator as shipped.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "BenchHeap.h"
#include "BenchPair.h"
#include "doc/xml/TreeNode.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

#if defined(ORVANE_HAVE_LIBXML2) && defined(ORVANE_HAVE_PUGIXML)
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

namespace {

constexpr size_t kTarget = 32u << 20;

std::string makeDocument()
{
    static const char *words[] = {"alpha",
                                  "Stra\xC3\x9F"
                                  "e",
                                  "caf\xC3\xA9",
                                  "data",
                                  "release",
                                  "checksum",
                                  "\xE6\x97\xA5\xE6\x9C\xAC",
                                  "server",
                                  "na\xC3\xAFve",
                                  "A &amp; B",
                                  "x &lt; y",
                                  "tab\tstop",
                                  "quote \"q\""};
    std::mt19937 rng(11);
    auto word = [&] { return std::string(words[rng() % (sizeof(words) / sizeof(words[0]))]); };
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog generator=\"bench\">\n";
    s.reserve(kTarget + 4096);
    for (unsigned id = 0; s.size() < kTarget; ++id) {
        s += "  <record id=\"" + std::to_string(id) + "\" active=\"" + (rng() & 1 ? "true" : "false") + "\" score=\"" +
             std::to_string(rng() % 100000) + "\">\n";
        s += "    <name>" + word() + " " + word() + "</name>\n";
        s += "    <email>user" + std::to_string(rng() % 100000) + "@example.org</email>\n";
        s += "    <address type=\"home\"><street>" + std::to_string(rng() % 999) + " " + word() +
             " street</street><city>Oslo</city><zip>" + std::to_string(10000 + rng() % 89999) + "</zip></address>\n";
        s += "    <tags>";
        for (unsigned t = 0, n = rng() % 5; t < n; ++t)
            s += "<tag>" + word() + "</tag>";
        s += "</tags>\n";
        if (rng() % 4 == 0)
            s += "    <script><![CDATA[if (a < b && c) { run(); }]]></script>\n";
        s += "    <note lang=\"en\">" + word() + " " + word() + " " + word() + "</note>\n  </record>\n";
    }
    s += "</catalog>\n";
    return s;
}

const std::string &document()
{
    static const std::string doc = makeDocument();
    return doc;
}

const orvane::StringBuffer &documentSb()
{
    static orvane::StringBuffer *sb = [] {
        auto *b = new orvane::StringBuffer();
        b->appendN(document().data(), (uint32_t)document().size());
        return b;
    }();
    return *sb;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

bool oursParse()
{
    LogNull log;
    TreeNode *root = TreeNode::parseXmlString(documentSb(), log, true, false, false);
    const bool ok = root && root->numChildren() > 1000;
    if (root)
        delete root->getInfo();
    return ok;
}

bool libxml2Parse()
{
    xmlDocPtr doc = xmlReadMemory(document().data(), (int)document().size(), "bench.xml", nullptr, XML_PARSE_NONET);
    const bool ok = doc && xmlDocGetRootElement(doc);
    xmlFreeDoc(doc);
    return ok;
}

bool pugixmlParse()
{
    pugi::xml_document doc;
    return (bool)doc.load_buffer(document().data(), document().size());
}

// One parse row: with `warm`, the process-wide heap setting first (it stays for later rows).
// The document is built and both sides run once before timing starts, so neither pays for
// fresh memory alone.
template <class Peer>
void parseRow(benchmark::State &state, bool warm, const char *peerName, Peer peer)
{
    if (warm)
        warmHeap();
    documentSb();
    oursParse();
    peer();
    runPair<PairClock::ThreadCpu>(state, (double)document().size(), peerName, oursParse, peer);
}

void BM_XmlParse_vs_libxml2(benchmark::State &state) { parseRow(state, false, "libxml2", libxml2Parse); }
void BM_XmlParse_vs_pugixml(benchmark::State &state) { parseRow(state, false, "pugixml", pugixmlParse); }
void BM_XmlParseWarmHeap_vs_libxml2(benchmark::State &state) { parseRow(state, true, "libxml2", libxml2Parse); }
void BM_XmlParseWarmHeap_vs_pugixml(benchmark::State &state) { parseRow(state, true, "pugixml", pugixmlParse); }

struct Parsed {
    Parsed()
    {
        LogNull log;
        ours = TreeNode::parseXmlString(documentSb(), log, true, false, false);
        xml2 = xmlReadMemory(document().data(), (int)document().size(), "bench.xml", nullptr, XML_PARSE_NONET);
        pugi.load_buffer(document().data(), document().size());
    }
    TreeNode *ours;
    xmlDocPtr xml2;
    pugi::xml_document pugi;
};

Parsed &parsed()
{
    static Parsed *p = new Parsed();
    return *p;
}

bool oursWrite()
{
    orvane::StringBuffer out;
    parsed().ours->serialize(false, out, 0, 0, false);
    return out.length() > document().size() / 2;
}

bool libxml2Write()
{
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(parsed().xml2, &mem, &size);
    xmlFree(mem);
    return size > (int)(document().size() / 2);
}

bool pugixmlWrite()
{
    StringWriter w;
    parsed().pugi.save(w);
    return w.out.size() > document().size() / 2;
}

void BM_XmlWrite_vs_libxml2(benchmark::State &state)
{
    parsed();  // both trees built before timing starts
    runPair<PairClock::ThreadCpu>(state, (double)document().size(), "libxml2", oursWrite, libxml2Write);
}

void BM_XmlWrite_vs_pugixml(benchmark::State &state)
{
    parsed();
    runPair<PairClock::ThreadCpu>(state, (double)document().size(), "pugixml", oursWrite, pugixmlWrite);
}

}  // namespace

BENCHMARK(BM_XmlParse_vs_libxml2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmlParse_vs_pugixml)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmlWrite_vs_libxml2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmlWrite_vs_pugixml)->Unit(benchmark::kMillisecond)->Iterations(5);
// Last, as the heap setting they make stays for the rest of the process.
BENCHMARK(BM_XmlParseWarmHeap_vs_libxml2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmlParseWarmHeap_vs_pugixml)->Unit(benchmark::kMillisecond)->Iterations(5);

#endif
