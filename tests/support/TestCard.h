// A smart card of our own behind the minidriver calls: software keys in numbered containers,
// a user and an administrator PIN with a try counter, and the card's status codes. It returns
// public keys as the platform's key blobs and signatures least significant byte first, as
// real cards do.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pki/_ovPublicKey.h"
#include "pki/platform/ScCardInterface.h"

class TestCard {
public:
    TestCard(std::string userPin, std::string adminPin, uint32_t maxTries = 3);
    ~TestCard();
    TestCard(const TestCard &) = delete;
    TestCard &operator=(const TestCard &) = delete;

    // Puts a private key (any PEM or DER text the key loader reads) in the container slot.
    bool setKey(int container, bool keyExchange, const std::string &keyText);
    ScCardData *data() { return &m_data; }

    // Remove functions to act as a card without them.
    void dropAuthenticateEx() { m_data.pfnCardAuthenticateEx = nullptr; }
    void dropAllFunctions() { m_data = ScCardData{}; m_data.pvVendorSpecific = this; }
    // The next card call of that kind throws instead of answering.
    bool throwOnNextAuth = false;
    // Answers every signature with this status when not 0.
    uint32_t forceSignStatus = 0;

    // Milliseconds each signature takes at the least (widens the window in which signatures of
    // several threads could overlap).
    int signDelayMs = 0;

    // What the card saw.
    // The process-wide RSA signing state published while this card's last RSA signature ran.
    int publishedKeyBits = 0;
    int publishedHashId = 0;
    // Across all test cards: RSA signatures running at once now, and the most there ever were
    // since the last reset.
    static void resetRsaOverlap();
    static int maxRsaOverlap();
    std::vector<uint32_t> authRoles;  // role of every PIN check, in order
    std::vector<std::u16string> authUsers;  // user id of every CardAuthenticatePin call
    ScCardSigningInfo lastSign{};
    int signCalls = 0;
    uint32_t triesLeft;
    bool userAuthenticated = false;

private:
    struct Slot {
        std::unique_ptr<_ovPublicKey> sig;
        std::unique_ptr<_ovPublicKey> kex;
    };
    static TestCard &of(ScCardData *d) { return *static_cast<TestCard *>(d->pvVendorSpecific); }
    static uint32_t authEx(ScCardData *, uint32_t, uint32_t, uint8_t *, uint32_t, uint8_t **, uint32_t *, uint32_t *);
    static uint32_t authPin(ScCardData *, const char16_t *, uint8_t *, uint32_t, uint32_t *);
    static uint32_t containerInfo(ScCardData *, uint8_t, uint32_t, ScContainerInfo *);
    static uint32_t sign(ScCardData *, ScCardSigningInfo *);
    uint32_t check(uint32_t role, const uint8_t *pin, uint32_t len, uint32_t *attempts);

    std::string m_userPin;
    std::string m_adminPin;
    std::map<int, Slot> m_slots;
    ScCardData m_data;
};
