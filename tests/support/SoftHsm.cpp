// The software HSM fixture; see SoftHsm.h.
#include "support/SoftHsm.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

#include "support/PythonPeer.h"

namespace softhsm {

std::string modulePath()
{
    for (const char *p : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"}) {
        if (std::filesystem::exists(p))
            return p;
    }
    return std::string();
}

std::string shimModulePath()
{
    const std::filesystem::path shim = std::filesystem::path(kOrvaneBinaryDir) / "tests" / "liborvane_pkcs11_shim.so";
    const std::string target = modulePath();
    if (target.empty() || !std::filesystem::exists(shim))
        return std::string();
    setenv("ORVANE_PKCS11_SHIM_TARGET", target.c_str(), 1);
    return shim.string();
}

namespace {

// Calls one of the shim's control functions. The same path gives the module the sessions under
// test load; the handle stays open for the process so the shim's state outlives every session.
template <typename Fn, typename... Args>
bool shimControl(const char *name, Args... args)
{
    static void *const h = [] {
        const std::string path = shimModulePath();
        return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    auto fn = h ? reinterpret_cast<Fn>(dlsym(h, name)) : nullptr;
    if (fn)
        fn(args...);
    return fn != nullptr;
}

}  // namespace

bool shimFailNext(const char *function, unsigned long rv)
{
    return shimControl<void (*)(const char *, unsigned long)>("orvane_shim_fail_next", function, rv);
}

std::string shimTakeCalls()
{
    char buf[4096] = {0};
    shimControl<void (*)(char *, unsigned long)>("orvane_shim_take_calls", buf, static_cast<unsigned long>(sizeof buf));
    return buf;
}

bool shimSetDescription(const char *text)
{
    return shimControl<void (*)(const char *)>("orvane_shim_set_description", text);
}

Store &Store::shared()
{
    static Store store;
    return store;
}

Store::Store()
{
    if (modulePath().empty() || !testsupport::haveProgram("softhsm2-util") || !testsupport::haveProgram("openssl"))
        return;
    std::filesystem::create_directory(dir() / "tokens");
    const auto conf = dir() / "softhsm2.conf";
    std::ofstream(conf) << "directories.tokendir = " << (dir() / "tokens").string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
    ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    m_ok = true;
}

bool Store::initToken(const std::string &label, const std::string &soPin, const std::string &userPin)
{
    if (!m_made.insert("token:" + label).second)
        return true;
    auto r = testsupport::runCommand("softhsm2-util --init-token --free --label '" + label + "' --so-pin '" + soPin +
                                     "' --pin '" + userPin + "' >/dev/null");
    return r.exitCode == 0;
}

bool Store::makeAndImportKey(const std::string &token, const std::string &userPin, const std::string &kind,
                             const std::string &name, const std::string &idHex)
{
    if (!m_made.insert("key:" + token + "/" + name).second)
        return true;
    std::string gen;
    if (kind == "rsa2048")
        gen = "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
    else if (kind == "p256")
        gen = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    else if (kind == "p384")
        gen = "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
    else
        return false;
    const std::string key = keyPem(name).string();
    const std::string pub = publicPem(name).string();
    if (testsupport::runCommand("openssl genpkey " + gen + " -out '" + key + "' 2>/dev/null").exitCode != 0)
        return false;
    if (testsupport::runCommand("openssl pkey -in '" + key + "' -pubout -out '" + pub + "' 2>/dev/null").exitCode != 0)
        return false;
    return testsupport::runCommand("softhsm2-util --import '" + key + "' --token '" + token + "' --label '" + name +
                                   "' --id " + idHex + " --pin '" + userPin + "' >/dev/null")
               .exitCode == 0;
}

std::vector<std::string> verifyWithPython(const std::string &cases, bool *ran)
{
    static const char *kScript = R"PY(
import sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, ec, utils
H = {'sha1': hashes.SHA1, 'sha256': hashes.SHA256, 'sha384': hashes.SHA384, 'sha512': hashes.SHA512}
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    path, scheme, h, data, sig = f[0], f[1], f[2], bytes.fromhex(f[3]), bytes.fromhex(f[4])
    try:
        key = serialization.load_pem_public_key(open(path, 'rb').read())
        alg = H[h]()
        if scheme == 'pkcs1':
            key.verify(sig, data, padding.PKCS1v15(), alg)
        elif scheme == 'pss':
            key.verify(sig, data, padding.PSS(mgf=padding.MGF1(alg), salt_length=alg.digest_size), alg)
        elif scheme == 'ecdsa-raw':
            n = len(sig) // 2
            der = utils.encode_dss_signature(int.from_bytes(sig[:n], 'big'), int.from_bytes(sig[n:], 'big'))
            key.verify(der, data, ec.ECDSA(alg))
        elif scheme == 'ecdsa-der':
            key.verify(sig, data, ec.ECDSA(alg))
        else:
            raise ValueError('scheme ' + scheme)
        print('ok')
    except Exception as e:
        print('fail ' + type(e).__name__ + ' ' + str(e).replace('\n', ' '))
)PY";
    return pypeer::runLines(kScript, cases, ran);
}

}  // namespace softhsm
