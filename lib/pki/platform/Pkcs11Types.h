// The token interface's types, constants and function signatures in the platform header
// layout: CK_ULONG is the C `unsigned long` (64 bits here) and structures keep natural
// alignment, so a module compiled against the standard header reads them as we write them.
#pragma once
#include <cstdint>

using CK_BYTE = unsigned char;
using CK_BBOOL = unsigned char;
using CK_UTF8CHAR = unsigned char;
using CK_ULONG = unsigned long;
using CK_RV = CK_ULONG;
using CK_FLAGS = CK_ULONG;
using CK_SLOT_ID = CK_ULONG;
using CK_SESSION_HANDLE = CK_ULONG;
using CK_OBJECT_HANDLE = CK_ULONG;
using CK_USER_TYPE = CK_ULONG;
using CK_MECHANISM_TYPE = CK_ULONG;
using CK_ATTRIBUTE_TYPE = CK_ULONG;
using CK_OBJECT_CLASS = CK_ULONG;
using CK_KEY_TYPE = CK_ULONG;
using CK_RSA_PKCS_MGF_TYPE = CK_ULONG;

struct CK_VERSION {
    CK_BYTE major;
    CK_BYTE minor;
};

struct CK_INFO {
    CK_VERSION cryptokiVersion;
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_UTF8CHAR libraryDescription[32];
    CK_VERSION libraryVersion;
};

struct CK_TOKEN_INFO {
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR manufacturerID[32];
    CK_UTF8CHAR model[16];
    CK_BYTE serialNumber[16];
    CK_FLAGS flags;
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    CK_UTF8CHAR utcTime[16];
};

struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    void *pValue;
    CK_ULONG ulValueLen;
};

struct CK_MECHANISM {
    CK_MECHANISM_TYPE mechanism;
    void *pParameter;
    CK_ULONG ulParameterLen;
};

struct CK_RSA_PKCS_PSS_PARAMS {
    CK_MECHANISM_TYPE hashAlg;
    CK_RSA_PKCS_MGF_TYPE mgf;
    CK_ULONG sLen;
};

// Return values that the signing code acts on (the full list with names is in Pkcs11Session.cpp).
enum Pkcs11Rv : CK_RV {
    kCkrOk = 0x0,
    kCkrFunctionFailed = 0x6,
    kCkrDataLenRange = 0x21,
    kCkrUserAlreadyLoggedIn = 0x100,
    kCkrUserNotLoggedIn = 0x101,
    kCkrCryptokiAlreadyInitialized = 0x191,
};

enum Pkcs11UserType : CK_USER_TYPE {
    kCkuSo = 0,
    kCkuUser = 1,
    kCkuContextSpecific = 2,
};

enum Pkcs11Mechanism : CK_MECHANISM_TYPE {
    kCkmRsaPkcs = 0x1,
    kCkmRsaPkcsPss = 0xD,
    kCkmDsa = 0x11,
    kCkmSha1 = 0x220,
    kCkmSha256 = 0x250,
    kCkmSha384 = 0x260,
    kCkmSha512 = 0x270,
    kCkmSha3_256 = 0x2B0,
    kCkmSha3_384 = 0x2C0,
    kCkmSha3_512 = 0x2D0,
    kCkmEcdsa = 0x1041,
};

enum Pkcs11Mgf : CK_RSA_PKCS_MGF_TYPE {
    kCkgMgf1Sha1 = 1,
    kCkgMgf1Sha256 = 2,
    kCkgMgf1Sha384 = 3,
    kCkgMgf1Sha512 = 4,
    kCkgMgf1Sha3_256 = 7,
    kCkgMgf1Sha3_384 = 8,
    kCkgMgf1Sha3_512 = 9,
};

enum Pkcs11Flag : CK_FLAGS {
    kCkfTokenPresent = 0x1,
    kCkfRwSession = 0x2,
    kCkfSerialSession = 0x4,
};

enum Pkcs11Attribute : CK_ATTRIBUTE_TYPE {
    kCkaClass = 0x0,
    kCkaKeyType = 0x100,
    kCkaId = 0x102,
    kCkaModulus = 0x120,
    kCkaEcParams = 0x180,
};

enum Pkcs11ObjectClass : CK_OBJECT_CLASS {
    kCkoPrivateKey = 3,
};

enum Pkcs11KeyType : CK_KEY_TYPE {
    kCkkRsa = 0,
    kCkkDsa = 1,
    kCkkEc = 3,
};

extern "C" {
using CK_C_Initialize = CK_RV (*)(void *initArgs);
using CK_C_Finalize = CK_RV (*)(void *reserved);
using CK_C_GetInfo = CK_RV (*)(CK_INFO *info);
using CK_C_GetSlotList = CK_RV (*)(CK_BBOOL tokenPresent, CK_SLOT_ID *slots, CK_ULONG *count);
using CK_C_GetTokenInfo = CK_RV (*)(CK_SLOT_ID slot, CK_TOKEN_INFO *info);
using CK_C_OpenSession = CK_RV (*)(CK_SLOT_ID slot, CK_FLAGS flags, void *application, void *notify,
                                   CK_SESSION_HANDLE *session);
using CK_C_CloseSession = CK_RV (*)(CK_SESSION_HANDLE session);
using CK_C_Login = CK_RV (*)(CK_SESSION_HANDLE session, CK_USER_TYPE userType, CK_UTF8CHAR *pin, CK_ULONG pinLen);
using CK_C_Logout = CK_RV (*)(CK_SESSION_HANDLE session);
using CK_C_FindObjectsInit = CK_RV (*)(CK_SESSION_HANDLE session, CK_ATTRIBUTE *templ, CK_ULONG count);
using CK_C_FindObjects = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE *objects, CK_ULONG max,
                                   CK_ULONG *count);
using CK_C_FindObjectsFinal = CK_RV (*)(CK_SESSION_HANDLE session);
using CK_C_GetAttributeValue = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *templ,
                                         CK_ULONG count);
using CK_C_SignInit = CK_RV (*)(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key);
using CK_C_Sign = CK_RV (*)(CK_SESSION_HANDLE session, CK_BYTE *data, CK_ULONG dataLen, CK_BYTE *signature,
                            CK_ULONG *signatureLen);
}
