// The curve table (SEC 2 and RFC 5639 domain parameters) and its name, OID and SSH lookups.
#include "pk/EccCurve.h"

#include <cstring>

#include "foundation/LogBase.h"

namespace {

struct CurveRow {
    const char *name;
    const char *alternates[4];
    const char *containsName;  // brainpool rows: a name containing this text selects the row
    const char *oid;
    uint32_t byteSize;
    unsigned char explicitA;
    const char *ssh;
    const char *p, *a, *b, *n, *gx, *gy;
};

// b, Gx and Gy of secp224r1 are kept in lower case as they have always been stored; every
// reader parses the texts without regard to case.
const CurveRow kRows[kEccCurveCount] = {
    {"secp256r1", {"p-256", "prime256v1", "ecdsa-sha2-nistp256", "nistp256"}, nullptr, "1.2.840.10045.3.1.7", 32, 0, "nistp256",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {"secp384r1", {"p-384", "ecdsa-sha2-nistp384", "nistp384"}, nullptr, "1.3.132.0.34", 48, 0, "nistp384",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {"secp521r1", {"p-521", "ecdsa-sha2-nistp521", "nistp521"}, nullptr, "1.3.132.0.35", 66, 0, "nistp521",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "",
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650"},
    {"secp256k1", {}, nullptr, "1.3.132.0.10", 32, 0, "nistk256",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",
     "",
     "7",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
     "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
     "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"},
    {"secp192r1", {"p-192", "prime192v1"}, nullptr, "1.2.840.10045.3.1.1", 24, 0, nullptr,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
     "",
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "7192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    {"secp224r1", {"p-224", "prime224v1", "ecdsa-sha2-nistp224", "nistp224"}, nullptr, "1.3.132.0.33", 28, 0, "nistp224",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",
     "",
     "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
     "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34"},
    {"brainpoolp256r1", {"bp-256"}, "bp256r1", "1.3.36.3.3.2.8.1.1.7", 32, 1, nullptr,
     "A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377",
     "7D5A0975FC2C3057EEF67530417AFFE7FB8055C126DC5C6CE94A4B44F330B5D9",
     "26DC5C6CE94A4B44F330B5D9BBD77CBF958416295CF7E1CE6BCCDC18FF8C07B6",
     "A9FB57DBA1EEA9BC3E660A909D838D718C397AA3B561A6F7901E0E82974856A7",
     "8BD2AEB9CB7E57CB2C4B482FFC81B7AFB9DE27E1E3BD23C23A4453BD9ACE3262",
     "547EF835C3DAC4FD97F8461A14611DC9C27745132DED8E545C1D54C72F046997"},
    {"brainpoolp160r1", {"bp-160"}, "bp160r1", "1.3.36.3.3.2.8.1.1.1", 20, 1, nullptr,
     "E95E4A5F737059DC60DFC7AD95B3D8139515620F",
     "340E7BE2A280EB74E2BE61BADA745D97E8F7C300",
     "1E589A8595423412134FAA2DBDEC95C8D8675E58",
     "E95E4A5F737059DC60DF5991D45029409E60FC09",
     "BED5AF16EA3F6A4F62938C4631EB5AF7BDBCDBC3",
     "1667CB477A1A8EC338F94741669C976316DA6321"},
    {"brainpoolp192r1", {"bp-192"}, "bp192r1", "1.3.36.3.3.2.8.1.1.3", 24, 1, nullptr,
     "C302F41D932A36CDA7A3463093D18DB78FCE476DE1A86297",
     "6A91174076B1E0E19C39C031FE8685C1CAE040E5C69A28EF",
     "469A28EF7C28CCA3DC721D044F4496BCCA7EF4146FBF25C9",
     "C302F41D932A36CDA7A3462F9E9E916B5BE8F1029AC4ACC1",
     "C0A0647EAAB6A48753B033C56CB0F0900A2F5C4853375FD6",
     "14B690866ABD5BB88B5F4828C1490002E6773FA2FA299B8F"},
    {"brainpoolp224r1", {"bp-224"}, "bp224r1", "1.3.36.3.3.2.8.1.1.5", 28, 1, nullptr,
     "D7C134AA264366862A18302575D1D787B09F075797DA89F57EC8C0FF",
     "68A5E62CA9CE6C1C299803A6C1530B514E182AD8B0042A59CAD29F43",
     "2580F63CCFE44138870713B1A92369E33E2135D266DBB372386C400B",
     "D7C134AA264366862A18302575D0FB98D116BC4B6DDEBCA3A5A7939F",
     "D9029AD2C7E5CF4340823B2A87DC68C9E4CE3174C1E6EFDEE12C07D",
     "58AA56F772C0726F24C6B89E4ECDAC24354B9E99CAA3F6D3761402CD"},
    {"brainpoolp320r1", {"bp-320"}, "bp320r1", "1.3.36.3.3.2.8.1.1.9", 40, 1, nullptr,
     "D35E472036BC4FB7E13C785ED201E065F98FCFA6F6F40DEF4F92B9EC7893EC28FCD412B1F1B32E27",
     "3EE30B568FBAB0F883CCEBD46D3F3BB8A2A73513F5EB79DA66190EB085FFA9F492F375A97D860EB4",
     "520883949DFDBC42D3AD198640688A6FE13F41349554B49ACC31DCCD884539816F5EB4AC8FB1F1A6",
     "D35E472036BC4FB7E13C785ED201E065F98FCFA5B68F12A32D482EC7EE8658E98691555B44C59311",
     "43BD7E9AFB53D8B85289BCC48EE5BFE6F20137D10A087EB6E7871E2A10A599C710AF8D0D39E20611",
     "14FDD05545EC1CC8AB4093247F77275E0743FFED117182EAA9C77877AAAC6AC7D35245D1692E8EE1"},
    {"brainpoolp384r1", {"bp-384"}, "bp384r1", "1.3.36.3.3.2.8.1.1.11", 48, 1, nullptr,
     "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B412B1DA197FB71123ACD3A729901D1A71874700133107EC53",
     "7BC382C63D8C150C3C72080ACE05AFA0C2BEA28E4FB22787139165EFBA91F90F8AA5814A503AD4EB04A8C7DD22CE2826",
     "4A8C7DD22CE28268B39B55416F0447C2FB77DE107DCD2A62E880EA53EEB62D57CB4390295DBC9943AB78696FA504C11",
     "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B31F166E6CAC0425A7CF3AB6AF6B7FC3103B883202E9046565",
     "1D1C64F068CF45FFA2A63A81B7C13F6B8847A3E77EF14FE3DB7FCAFE0CBD10E8E826E03436D646AAEF87B2E247D4AF1E",
     "8ABE1D7520F9C2A45CB1EB8E95CFD55262B70B29FEEC5864E19C054FF99129280E4646217791811142820341263C5315"},
    {"brainpoolp512r1", {"bp-512"}, "bp512r1", "1.3.36.3.3.2.8.1.1.13", 64, 1, nullptr,
     "AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA703308717D4D9B009BC66842AECDA12AE6A380E62881FF2F2D82C68528AA6056583A48F3",
     "7830A3318B603B89E2327145AC234CC594CBDD8D3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CA",
     "3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CADC083E67984050B75EBAE5DD2809BD638016F723",
     "AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA70330870553E5C414CA92619418661197FAC10471DB1D381085DDADDB58796829CA90069",
     "81AEE4BDD82ED9645A21322E9C4C6A9385ED9F70B5D916C1B43B62EEF4D0098EFF3B1F78E2D0D48D50D1687B93B97D5F7C6D5047406A5E688B352209BCB9F822",
     "7DDE385D566332ECC0EABFA9CF7822FDF209F70024A57B1AA000C55B881F8111B2DCDE494A5F485E5BCA4BD88A2763AED1CA2B2FA8F0540678CD1E0F3AD80892"},
};

// Brainpool rows in the order their OIDs are tried, with the mixed-case names handed on.
const struct {
    EccCurveId id;
    const char *mixedName;
} kBrainpoolByOid[] = {
    {EccCurveId::BrainpoolP160r1, "brainpoolP160r1"}, {EccCurveId::BrainpoolP192r1, "brainpoolP192r1"},
    {EccCurveId::BrainpoolP224r1, "brainpoolP224r1"}, {EccCurveId::BrainpoolP256r1, "brainpoolP256r1"},
    {EccCurveId::BrainpoolP320r1, "brainpoolP320r1"}, {EccCurveId::BrainpoolP384r1, "brainpoolP384r1"},
    {EccCurveId::BrainpoolP512r1, "brainpoolP512r1"},
};
constexpr int kFirstBrainpoolRow = static_cast<int>(EccCurveId::BrainpoolP256r1);

bool rowMatches(const CurveRow &row, int index, const orvane::StringBuffer &prepared)
{
    if (prepared.equals(row.name))
        return true;
    for (const char *alt : row.alternates)
        if (alt && prepared.equals(alt))
            return true;
    return index >= kFirstBrainpoolRow && row.containsName && prepared.containsSubstring(row.containsName);
}

void fill(_ovEccCurve &curve, const CurveRow &row)
{
    curve.byteSize = row.byteSize;
    curve.curveName.setString(row.name);
    curve.curveOid.setString(row.oid);
    curve.primeHex.setString(row.p);
    curve.aHex.setString(row.a);
    curve.explicitA = row.explicitA;
    curve.bHex.setString(row.b);
    curve.orderHex.setString(row.n);
    curve.gxHex.setString(row.gx);
    curve.gyHex.setString(row.gy);
}

}  // namespace

void _ovEccCurve::clear()
{
    byteSize = 0;
    for (orvane::StringBuffer *s : {&curveName, &curveOid, &primeHex, &bHex, &orderHex, &gxHex, &gyHex})
        s->clear();
}

void _ovEccCurve::copyFrom(const _ovEccCurve &other)
{
    if (&other == this)
        return;
    byteSize = other.byteSize;
    curveName.setString(other.curveName.getString());
    curveOid.setString(other.curveOid.getString());
    primeHex.setString(other.primeHex.getString());
    aHex.setString(other.aHex.getString());
    explicitA = other.explicitA;
    bHex.setString(other.bHex.getString());
    orderHex.setString(other.orderHex.getString());
    gxHex.setString(other.gxHex.getString());
    gyHex.setString(other.gyHex.getString());
}

EccCurveId _ovEccCurve::id() const
{
    if (byteSize == 0)
        return EccCurveId::None;
    for (int i = 0; i < kEccCurveCount; ++i)
        if (curveName.equals(kRows[i].name))
            return static_cast<EccCurveId>(i);
    return EccCurveId::None;
}

bool loadCurveByName(_ovEccCurve &curve, const char *name, LogBase &log)
{
    LogContextExitor ctx(log, "loadCurveByName");
    if (log.m_verbose)
        log.logData("name", name ? name : "");
    curve.clear();
    orvane::StringBuffer prepared;
    prepared.setString(name ? name : "");
    prepared.trimWhitespace();
    prepared.toLowerCase();
    for (int i = 0; i < kEccCurveCount; ++i) {
        if (rowMatches(kRows[i], i, prepared)) {
            fill(curve, kRows[i]);
            return true;
        }
    }
    if (loadCurveByOid(curve, name ? name : "", log))
        return true;
    log.logError("Unsupported ECC curve..");
    return false;
}

bool loadCurveByOid(_ovEccCurve &curve, const char *oid, LogBase &log)
{
    LogContextExitor ctx(log, "loadCurveByOid");
    if (log.m_verbose)
        log.logData("oid", oid ? oid : "");
    const char *text = oid ? oid : "";
    for (int i = 0; i < kFirstBrainpoolRow; ++i)
        if (std::strcmp(text, kRows[i].oid) == 0)
            return loadCurveByName(curve, kRows[i].name, log);
    for (const auto &bp : kBrainpoolByOid)
        if (std::strcmp(text, kRows[static_cast<int>(bp.id)].oid) == 0)
            return loadCurveByName(curve, bp.mixedName, log);
    log.logError("Unsupported ECDSA curve.");
    return false;
}

const char *sshCurveName(const _ovEccCurve &curve)
{
    const EccCurveId id = curve.id();
    return id == EccCurveId::None ? nullptr : kRows[static_cast<int>(id)].ssh;
}

const EccCurveParams &eccCurveParams(EccCurveId id)
{
    static const EccCurveParams *table = [] {
        static EccCurveParams rows[kEccCurveCount];
        for (int i = 0; i < kEccCurveCount; ++i) {
            const CurveRow &r = kRows[i];
            rows[i] = {r.name, r.oid, r.byteSize, r.explicitA != 0, r.p, r.a, r.b, r.n, r.gx, r.gy};
        }
        return rows;
    }();
    return table[static_cast<int>(id)];
}
