// Transfer rate with fading samples, in single precision as the estimate has always been made.
#include "TransferRate.h"

#include "WideText.h"

std::u16string timeLeftSuffix(float remaining)
{
    std::u16string s;
    if (remaining >= 3599)
        s = wtext::format(u", %.1f hrs", {static_cast<double>(remaining / 3600)});
    else if (remaining > 120)
        s = wtext::format(u", %d mins", {static_cast<int>(remaining / 60)});
    else if (remaining > 60)
        s = u", 2 mins";
    else
        s = wtext::format(u", %d secs", {static_cast<int>(remaining + 0.5)});
    return s + u" left";
}

std::u16string TransferRate::update(uint32_t now, uint64_t current, uint64_t total)
{
    uint32_t d = now - m_rateTick;
    if (d > 1000) {
        m_mib += (static_cast<float>(current) - static_cast<float>(m_rateBytes)) / 1048576;
        m_seconds += static_cast<float>(d) / 1000;
        m_rateTick = now;
        m_rateBytes = current;
    }
    if (m_seconds > 60) {
        m_mib /= 30;
        m_seconds /= 30;
    }
    if (m_seconds > 10) {
        float r = m_mib / m_seconds;
        if (r > 0.01f) {
            float remaining = static_cast<float>(total - current) / (r * 1024 * 1024);
            return timeLeftSuffix(remaining);
        }
    }
    return std::u16string();
}
