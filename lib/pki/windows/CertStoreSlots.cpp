// Store slots opened on first use, and the serial/issuer search over them.
#include "pki/windows/CertStoreSlots.h"

#include "foundation/LogBase.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/MsCertificate.h"

namespace {

constexpr const char16_t *kStoreNames[kStoreNameCount] = {
    u"MY", u"ADDRESSBOOK", u"CA", u"ROOT", u"CertificationAuthority", u"AuthRoot", u"TrustedPeople", u"TrustedPublisher",
};

}  // namespace

const char16_t *storeNameText(StoreName name) { return kStoreNames[static_cast<uint32_t>(name)]; }

CertStoreSlots::~CertStoreSlots()
{
    for (CertificateStore *s : m_slots)
        delete s;
}

CertificateStore *CertStoreSlots::store(StoreName name, bool localMachine, LogBase &log)
{
    CertificateStore *&slot = m_slots[static_cast<uint32_t>(name) * 2 + (localMachine ? 1 : 0)];
    if (!slot)
        slot = openCertStore(localMachine, storeNameText(name), true, log);
    return slot;
}

MsCertificate *msFindMsCertBySerialAndIssuerCN(CertStoreSlots &slots, const char *serialHex, const char *issuerCn,
                                               LogBase &log)
{
    if (!serialHex || !*serialHex || !issuerCn || !*issuerCn)
        return nullptr;
    // Stores that do not open are skipped; their failures are no concern of the caller.
    LogNull quiet(log);
    LogBase &searchLog = log.m_verbose ? log : quiet;
    return slots.searchBoth({StoreName::My, StoreName::AddressBook, StoreName::Ca, StoreName::Root,
                             StoreName::CertificationAuthority, StoreName::AuthRoot, StoreName::TrustedPeople,
                             StoreName::TrustedPublisher},
                            searchLog,
                            [&](CertificateStore &s) { return s.findCertBySerialAndIssuerCN(serialHex, issuerCn, searchLog); });
}
