// The smart-card minidriver interface as the card session sees it: the card data block with its
// allocator and function table, the container information, the signing information and the
// status codes. Integers of the key blobs the card returns are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

enum ScCardStatus : uint32_t {
    kScardSuccess = 0,
    kScardFault = 1,  // a fault raised inside a card function
    kScardInvalidData = 13,  // ERROR_INVALID_DATA: the pad-data callback refused
    kScardSecurityViolation = 0x8010006A,
    kScardWrongChv = 0x8010006B,
    kScardChvBlocked = 0x8010006C,
};

enum ScPinRole : uint32_t {
    kScPinUser = 1,
    kScPinAdmin = 2,
    kScPinFirstFurther = 3,
    kScPinLastFurther = 7,
};

enum ScKeySpec : uint32_t {
    kAtKeyExchange = 1,
    kAtSignature = 2,
    kAtEcdsaP256 = 3,
    kAtEcdsaP384 = 4,
    kAtEcdsaP521 = 5,
    kAtEcdheP256 = 6,
    kAtEcdheP384 = 7,
    kAtEcdheP521 = 8,
};

enum ScPadding : uint32_t {
    kCardPaddingUnset = 0,
    kCardPaddingNone = 1,
    kCardPaddingPkcs1 = 2,
    kCardPaddingPss = 4,
};

enum ScAlgId : uint32_t {
    kCalgRsaSign = 0x2400,
    kCalgRsaKeyx = 0xA400,
    kCalgSha1 = 0x8004,
    kCalgSha256 = 0x800C,
    kCalgSha384 = 0x800D,
    kCalgSha512 = 0x800E,
};

enum : uint32_t {
    kContainerInfoCurrentVersion = 1,
    kCardSigningInfoVersion = 1,
};

struct ScContainerInfo {
    uint32_t dwVersion;
    uint32_t dwReserved;
    uint32_t cbSigPublicKey;
    uint8_t *pbSigPublicKey;  // allocated by the card with the card data's allocator
    uint32_t cbKeyExPublicKey;
    uint8_t *pbKeyExPublicKey;
};

struct ScCardSigningInfo {
    uint32_t dwVersion;
    uint8_t bContainerIndex;
    uint32_t dwKeySpec;
    uint32_t dwSigningFlags;
    uint32_t aiHashAlg;
    uint8_t *pbData;
    uint32_t cbData;
    uint8_t *pbSignedData;  // allocated by the card, least significant byte first
    uint32_t cbSignedData;
    void *pPaddingInfo;
    uint32_t dwPaddingType;
};

struct ScCardData;

using ScCardGetContainerInfo = uint32_t (*)(ScCardData *card, uint8_t containerIndex, uint32_t flags,
                                            ScContainerInfo *info);
using ScCardAuthenticatePin = uint32_t (*)(ScCardData *card, const char16_t *userId, uint8_t *pin, uint32_t pinLen,
                                           uint32_t *attemptsRemaining);
using ScCardSignData = uint32_t (*)(ScCardData *card, ScCardSigningInfo *info);
using ScCardAuthenticateEx = uint32_t (*)(ScCardData *card, uint32_t pinId, uint32_t flags, uint8_t *pin,
                                          uint32_t pinLen, uint8_t **sessionPin, uint32_t *sessionPinLen,
                                          uint32_t *attemptsRemaining);

// The card data block handed to every card function. The allocator pair is the one the card uses
// for buffers it returns; the session releases them with pfnFree.
struct ScCardData {
    uint32_t dwVersion = 7;
    void *(*pfnAlloc)(size_t) = nullptr;
    void (*pfnFree)(void *) = nullptr;
    void *pvVendorSpecific = nullptr;
    ScCardGetContainerInfo pfnCardGetContainerInfo = nullptr;
    ScCardAuthenticatePin pfnCardAuthenticatePin = nullptr;
    ScCardSignData pfnCardSignData = nullptr;
    ScCardAuthenticateEx pfnCardAuthenticateEx = nullptr;
};

// The readable text of a card status code (the system's message table on the original platform).
const char *scardStatusText(uint32_t status);
