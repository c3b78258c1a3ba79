// SSH key blobs (the wire form of RFC 4253/5656/8709 keys) into the key container: public blobs,
// PuTTY's public-plus-private blob pair and the private blob of openssh-key-v1 files. Each blob
// is read field by field through its own bounded cursor and handed to the container as the DER
// of the same key (SubjectPublicKeyInfo, PKCS#1, the DSA form, SEC 1 or PKCS#8).
#pragma once
#include <cstdint>
#include <span>

class DataBuffer;
class LogBase;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}

// Refusals of the blob readers: text fields over 65000 bytes, binary fields of 99000001 bytes or
// more.
enum SshBlobLimit : uint32_t { kSshMaxTextField = 65000, kSshMaxBinaryField = 99000000 };

// The key class a key-type name selects: "rsa" anywhere in it (any case) RSA, "ecdsa-..." ECDSA,
// "ssh-ed25519" Ed25519, anything else DSA.
enum class SshKeyClass { Rsa, Dsa, Ecdsa, Ed25519 };
SshKeyClass sshKeyClassOf(std::span<const unsigned char> typeName);

// A public blob alone (private null) or with PuTTY's private blob; the container is cleared first.
bool puttyKeyBlobsToKey(const DataBuffer &publicBlob, const DataBuffer *privateBlob, _ovPublicKey &key, LogBase &log);
// The private-key blob of an openssh-key-v1 file (after the check integers): key type, the
// key's fields and the comment, which goes to comment when given.
bool openSShPrivKeyBlobToKey(std::span<const unsigned char> blob, _ovPublicKey &key, orvane::StringBuffer *comment,
                             LogBase &log);
