// Per-log cache of the system's hash-algorithm provider handles. This platform has no such
// providers: the handles are never opened, so closing them has nothing to release.
#pragma once

using CngAlgHandle = void *;

// Releases a provider handle when the provider library is present and the handle is set;
// the provider library never exists here, so this does nothing.
void cngCloseAlgorithmProvider(CngAlgHandle handle);

class _ovCngHandles {
public:
    _ovCngHandles() = default;
    ~_ovCngHandles();
    _ovCngHandles(const _ovCngHandles &) = delete;
    _ovCngHandles &operator=(const _ovCngHandles &) = delete;

    CngAlgHandle m_sha256Alg = nullptr;
    CngAlgHandle m_sha1Alg = nullptr;
    CngAlgHandle m_sha384Alg = nullptr;
    CngAlgHandle m_sha512Alg = nullptr;
};
