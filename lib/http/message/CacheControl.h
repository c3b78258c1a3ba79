// The response-cache options of one HTTP object: whether responses are stored and served
// from the cache, and how the freshness of a stored response is computed.
#pragma once
#include <cstdint>

class CacheControl {
public:
    CacheControl() = default;
    virtual ~CacheControl() = default;

    uint8_t m_flag1 = 1;  // read by nothing
    uint8_t m_flag2 = 0;  // read by nothing
    uint8_t m_updateCache = 1;  // a 200 response may be stored
    uint8_t m_fetchFromCache = 1;  // a GET may be answered from the cache
    uint8_t m_ignoreOldExpiry = 0;  // an Expires 366+ days in the past is ignored
    uint8_t m_ignoreNoCache = 0;  // store even when the response forbids it
    uint8_t m_flag3 = 0;  // read by nothing
    uint32_t m_defaultFreshMinutes = 10080;  // used when the response gives no expiry (at least 10)
    uint32_t m_freshnessRule = 1;  // 1: by Last-Modified
    uint32_t m_lastModifiedPercent = 25;  // share of the age since Last-Modified added to now
    uint32_t m_value4 = 525600;  // read by nothing
    uint32_t m_value5 = 30;  // read by nothing
};
