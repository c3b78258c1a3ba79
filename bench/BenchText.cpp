// See BenchText.h.
#include "BenchText.h"

#include <cstdio>
#include <random>

std::string realisticLogText(size_t n)
{
    static const char *hosts[] = {"alpha.internal", "beta.internal", "gw-3", "cache-eu-1", "db07"};
    static const char *paths[] = {"/api/v2/items", "/login",          "/static/app.js",       "/orders/search",
                                  "/health",       "/img/banner.png", "/api/v2/users/profile"};
    static const char *levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static const char *words[] = {
        "request", "completed", "in",   "ms",  "user", "session", "expired", "retrying", "connection", "reset",   "by",
        "peer",    "cache",     "miss", "hit", "for",  "key",     "the",     "order",    "was",        "shipped", "to"};
    std::mt19937 rng(20261212);
    std::string s;
    s.reserve(n + 512);
    unsigned sec = 0;
    while (s.size() < n) {
        sec += rng() % 3;
        char ts[32];
        std::snprintf(ts, sizeof ts, "2026-12-%02u %02u:%02u:%02u", 1 + (sec / 86400) % 28, (sec / 3600) % 24,
                      (sec / 60) % 60, sec % 60);
        if (rng() % 4 == 0) {
            s += "<record id=\"";
            s += std::to_string(rng() % 1000000);
            s += "\" time=\"";
            s += ts;
            s += "\">\n  <host>";
            s += hosts[rng() % 5];
            s += "</host>\n  <amount currency=\"EUR\">";
            s += std::to_string(rng() % 100000 / 100.0).substr(0, 6);
            s += "</amount>\n  <note>";
            for (int w = 2 + int(rng() % 10); w > 0; --w) {
                s += words[rng() % 22];
                s += ' ';
            }
            s += "</note>\n</record>\n";
        } else {
            s += ts;
            s += ' ';
            s += levels[rng() % 6];
            s += " [";
            s += hosts[rng() % 5];
            s += "] ";
            s += (rng() % 2) ? "GET " : "POST ";
            s += paths[rng() % 7];
            s += "?id=";
            s += std::to_string(rng() % 50000);
            s += ' ';
            for (int w = 1 + int(rng() % 8); w > 0; --w) {
                s += words[rng() % 22];
                s += ' ';
            }
            s += std::to_string(rng() % 2000);
            s += "ms\n";
        }
    }
    s.resize(n);
    return s;
}
