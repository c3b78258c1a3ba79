// The sixteen system store slots of a repository: the eight named stores in the current-user
// and local-machine locations, each opened read-only on first use and kept open. A slot whose
// store does not open stays empty and is tried again by the next search. No lock of its own:
// the owner's lock covers it.
#pragma once
#include <cstdint>
#include <initializer_list>

class CertificateStore;
class LogBase;
class MsCertificate;

enum class StoreName : uint8_t {
    My,
    AddressBook,
    Ca,
    Root,
    CertificationAuthority,
    AuthRoot,
    TrustedPeople,
    TrustedPublisher,
};

enum StoreSlotCount : uint32_t {
    kStoreNameCount = 8,
    kStoreSlotCount = 2 * kStoreNameCount,
};

// The store's name as the system knows it ("MY", "CA", ...).
const char16_t *storeNameText(StoreName name);

class CertStoreSlots {
public:
    CertStoreSlots() = default;
    ~CertStoreSlots();
    CertStoreSlots(const CertStoreSlots &) = delete;
    CertStoreSlots &operator=(const CertStoreSlots &) = delete;

    // The opened store of the slot; null when it does not open (the open's failure is logged).
    CertificateStore *store(StoreName name, bool localMachine, LogBase &log);

    // Asks find for each named store, the current user's before the local machine's, in the
    // order given; the first store that answers ends the search. Slots that do not open are
    // skipped.
    template <class Find>
    MsCertificate *searchBoth(std::initializer_list<StoreName> names, LogBase &log, Find find)
    {
        for (StoreName name : names) {
            for (bool machine : {false, true}) {
                CertificateStore *s = store(name, machine, log);
                if (!s)
                    continue;
                if (MsCertificate *found = find(*s))
                    return found;
            }
        }
        return nullptr;
    }

private:
    CertificateStore *m_slots[kStoreSlotCount] = {};  // owned
};

// The stored certificate with this serial number (hex) and issuer CN, searched in MY,
// ADDRESSBOOK, CA, ROOT, CertificationAuthority, AuthRoot, TrustedPeople, TrustedPublisher
// (current user, then local machine); null when no store holds it. The search's lines reach the
// log in verbose mode only.
MsCertificate *msFindMsCertBySerialAndIssuerCN(CertStoreSlots &slots, const char *serialHex, const char *issuerCn,
                                               LogBase &log);
