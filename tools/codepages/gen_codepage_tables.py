#!/usr/bin/env python3
"""Builds lib/text/CodePageTableData.cpp: the compiled code-page tables of the conversion engine.

Each table is a delta-coded pair list, bzip2-compressed behind an 8-byte header and base64-coded with
the flag "c". Mappings come from python3's codecs, glibc iconv (through ctypes) for code pages python
lacks, and perl's Encode for the few neither has. Output is deterministic; run again after any change:
    python3 tools/codepages/gen_codepage_tables.py [--check]
"""
import base64
import bz2
import ctypes
import ctypes.util
import heapq
import os
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT_CPP = os.path.join(ROOT, 'lib', 'text', 'CodePageTableData.cpp')

HEADER_TAG = 0xB394A7E1
PIECE_LEN = 415

# Where each table code page's mapping comes from. ('py', codec) | ('iconv', name) | ('perl', name);
# 'euro80' makes 0x80 <-> U+20AC; 'drop' removes units; 'latin9' swaps the eight Latin-1 characters
# that Latin-9 replaces.
SINGLE_BYTE = [
    (37, ('py', 'cp037')), (437, ('py', 'cp437')), (500, ('py', 'cp500')),
    (708, ('py', 'iso8859_6')), (720, ('py', 'cp720')), (737, ('py', 'cp737')),
    (775, ('py', 'cp775')), (850, ('py', 'cp850')), (852, ('py', 'cp852')),
    (855, ('py', 'cp855')), (857, ('py', 'cp857')), (858, ('py', 'cp858')),
    (860, ('py', 'cp860')), (861, ('py', 'cp861')), (862, ('py', 'cp862')),
    (863, ('py', 'cp863')), (864, ('py', 'cp864')), (865, ('py', 'cp865')),
    (866, ('py', 'cp866')), (869, ('py', 'cp869')), (870, ('iconv', 'IBM870')),
    (874, ('py', 'cp874')), (875, ('py', 'cp875')), (1026, ('py', 'cp1026')),
    (1047, ('iconv', 'IBM1047')), (1140, ('py', 'cp1140')),
    (1141, ('iconv', 'IBM1141')), (1142, ('iconv', 'IBM1142')), (1143, ('iconv', 'IBM1143')),
    (1144, ('iconv', 'IBM1144')), (1145, ('iconv', 'IBM1145')), (1146, ('iconv', 'IBM1146')),
    (1147, ('iconv', 'IBM1147')), (1148, ('iconv', 'IBM1148')), (1149, ('iconv', 'IBM1149')),
    (1250, ('py', 'cp1250')), (1251, ('py', 'cp1251')), (1252, ('py', 'cp1252')),
    (1253, ('py', 'cp1253')), (1254, ('py', 'cp1254')), (1255, ('py', 'cp1255')),
    (1256, ('py', 'cp1256')), (1257, ('py', 'cp1257')), (1258, ('py', 'cp1258')),
    (10000, ('py', 'mac_roman')), (10004, ('py', 'mac_arabic')), (10005, ('perl', 'MacHebrew')),
    (10006, ('py', 'mac_greek')), (10007, ('py', 'mac_cyrillic')), (10010, ('py', 'mac_romanian')),
    (10017, ('iconv', 'MAC-UK')), (10021, ('perl', 'MacThai')), (10029, ('py', 'mac_latin2')),
    (10079, ('py', 'mac_iceland')), (10081, ('py', 'mac_turkish')), (10082, ('py', 'mac_croatian')),
    (20105, ('iconv', 'ISO_646.IRV:1991')), (20106, ('iconv', 'ISO646-DE')),
    (20107, ('iconv', 'ISO646-SE')), (20108, ('iconv', 'ISO646-NO')), (20127, ('py', 'ascii')),
    (20261, ('iconv', 'T.61-8BIT')), (20269, ('iconv', 'ISO_6937')), (20273, ('py', 'cp273')),
    (20277, ('iconv', 'IBM277')), (20278, ('iconv', 'IBM278')), (20280, ('iconv', 'IBM280')),
    (20284, ('iconv', 'IBM284')), (20285, ('iconv', 'IBM285')), (20290, ('iconv', 'IBM290')),
    (20297, ('iconv', 'IBM297')), (20420, ('iconv', 'IBM420')), (20423, ('iconv', 'IBM423')),
    (20424, ('py', 'cp424')), (20838, ('drop', ('iconv', 'IBM1160'), [0x20AC])),
    (20866, ('py', 'koi8_r')), (20871, ('iconv', 'IBM871')), (20880, ('iconv', 'IBM880')),
    (20905, ('iconv', 'IBM905')), (20924, ('latin9', ('iconv', 'IBM1047'))),
    (21025, ('iconv', 'IBM1025')), (21866, ('py', 'koi8_u')),
    (28592, ('euro80', ('py', 'iso8859_2'))), (28593, ('euro80', ('py', 'iso8859_3'))),
    (28594, ('euro80', ('py', 'iso8859_4'))), (28595, ('euro80', ('py', 'iso8859_5'))),
    (28596, ('euro80', ('py', 'iso8859_6'))), (28597, ('py', 'iso8859_7')),
    (28598, ('euro80', ('py', 'iso8859_8'))), (28599, ('euro80', ('py', 'iso8859_9'))),
    (28603, ('py', 'iso8859_13')), (28605, ('py', 'iso8859_15')), (38598, ('py', 'iso8859_8')),
]
# Code pages that reuse another's table string.
ALIASES = {28591: 1252, 52936: 936}

DOUBLE_BYTE = [
    (932, ('py', 'cp932')), (936, ('py', 'gbk')), (949, ('py', 'cp949')), (950, ('py', 'cp950')),
    (1361, ('py', 'johab')), (51932, ('py', 'euc_jp')), (51936, ('py', 'gb2312')),
    (51949, ('py', 'euc_kr')),
]


def describe(src):
    kind = src[0]
    if kind in ('py', 'iconv', 'perl'):
        return '%s %s' % ({'py': 'python3 codec', 'iconv': 'iconv', 'perl': 'perl Encode'}[kind], src[1])
    if kind == 'euro80':
        return describe(src[1]) + ', 0x80 = U+20AC'
    if kind == 'drop':
        return describe(src[1]) + ' without ' + ', '.join('U+%04X' % u for u in src[2])
    if kind == 'latin9':
        return describe(src[1]) + ' with the Latin-9 replacements of python3 iso8859_15'
    raise ValueError(kind)


# ---------------------------------------------------------------------------------------------
# Mapping sources. Each returns (dec1, dec2, enc): byte -> unit, code -> unit (code = lead << 8 |
# trail), unit -> bytes (1 or 2). U+0000 and byte 0 are left out: the converters handle them.

def units():
    return [u for u in range(1, 0x10000) if not 0xD800 <= u < 0xE000]


def from_python(codec, double):
    dec1, dec2, enc = {}, {}, {}
    for b in range(1, 256):
        try:
            s = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            continue
        if len(s) == 1 and s != '\0':
            dec1[b] = ord(s)
    if double:
        for lead in range(0x80, 0x100):
            if lead in dec1:
                continue
            for trail in range(256):
                try:
                    s = bytes([lead, trail]).decode(codec)
                except UnicodeDecodeError:
                    continue
                if len(s) == 1:
                    dec2[lead << 8 | trail] = ord(s)
    for u in units():
        try:
            x = chr(u).encode(codec)
        except UnicodeEncodeError:
            continue
        if len(x) == 1 or (double and len(x) == 2):
            enc[u] = x
    return dec1, dec2, enc


class Iconv:
    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library('c'))
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        pp = ctypes.POINTER(ctypes.c_char_p)
        ps = ctypes.POINTER(ctypes.c_size_t)
        libc.iconv.argtypes = [ctypes.c_void_p, pp, ps, pp, ps]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.libc = libc

    def opener(self, to, frm):
        cd = self.libc.iconv_open(to.encode(), frm.encode())
        if cd in (None, ctypes.c_void_p(-1).value):
            raise RuntimeError('iconv cannot open %s -> %s' % (frm, to))
        return cd

    def run(self, cd, data):
        lib = self.libc
        lib.iconv(cd, None, None, None, None)
        inb = ctypes.create_string_buffer(data, len(data))
        outb = ctypes.create_string_buffer(32)
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(outb))
        ol = ctypes.c_size_t(32)
        if lib.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol)) \
                == ctypes.c_size_t(-1).value or il.value:
            return None
        if lib.iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == ctypes.c_size_t(-1).value:
            return None
        return outb.raw[:32 - ol.value]


def from_iconv(name):
    ic = Iconv()
    dec1, enc = {}, {}
    cd = ic.opener('UTF-16LE', name)
    for b in range(1, 256):
        r = ic.run(cd, bytes([b]))
        if r is not None and len(r) == 2:
            u = r[0] | r[1] << 8
            if u:
                dec1[b] = u
    ic.libc.iconv_close(cd)
    cd = ic.opener(name, 'UTF-16LE')
    for u in units():
        r = ic.run(cd, struct.pack('<H', u))
        if r is not None and len(r) == 1:
            enc[u] = r
    ic.libc.iconv_close(cd)
    return dec1, {}, enc


PERL_DUMP = r'''
use Encode; binmode STDOUT;
my $e = find_encoding($ARGV[0]) or die "no encoding $ARGV[0]";
for my $b (1..255) { my $s = eval { $e->decode(pack("C", $b), Encode::FB_CROAK) };
  printf "D %02X %04X\n", $b, ord($s) if defined $s && length($s) == 1; }
for my $u (1..0xFFFF) { next if $u >= 0xD800 && $u < 0xE000;
  my $x = eval { $e->encode(chr($u), Encode::FB_CROAK) };
  printf "E %04X %s\n", $u, unpack("H*", $x) if defined $x && length($x) >= 1 && length($x) <= 2; }
'''


def perl_dump(name):
    out = subprocess.run(['perl', '-e', PERL_DUMP, name], check=True, capture_output=True).stdout
    dec, enc = {}, {}
    for line in out.decode().splitlines():
        kind, a, b = line.split()
        if kind == 'D':
            dec[int(a, 16)] = int(b, 16)
        else:
            enc[int(a, 16)] = bytes.fromhex(b)
    return dec, enc


def from_perl(name):
    dec1, enc = perl_dump(name)
    return {b: u for b, u in dec1.items() if u}, {}, {u: x for u, x in enc.items() if len(x) == 1}


def load(src):
    kind = src[0]
    if kind == 'py':
        return from_python(src[1], False)
    if kind == 'iconv':
        return from_iconv(src[1])
    if kind == 'perl':
        return from_perl(src[1])
    dec1, dec2, enc = load(src[1])
    if kind == 'euro80':
        old = dec1.get(0x80)
        if old is not None and enc.get(old) == b'\x80':
            del enc[old]
        dec1[0x80] = 0x20AC
        enc[0x20AC] = b'\x80'
    elif kind == 'drop':
        for u in src[2]:
            enc.pop(u, None)
            for b in [b for b, v in dec1.items() if v == u]:
                del dec1[b]
    elif kind == 'latin9':
        swap = {}
        for b in range(0xA0, 0x100):
            a, n = ord(bytes([b]).decode('latin-1')), ord(bytes([b]).decode('iso8859_15'))
            if a != n:
                swap[a] = n
        dec1 = {b: swap.get(u, u) for b, u in dec1.items()}
        enc = {swap.get(u, u): x for u, x in enc.items() if u not in swap or swap[u] not in enc}
    else:
        raise ValueError(kind)
    return dec1, dec2, enc


# ---------------------------------------------------------------------------------------------
# Pair lists. The decoder keeps the last single-byte pair of a byte and the first double-byte pair
# of a code; the from-Unicode table keeps the first pair of a unit (single-byte part first). Pairs
# are ordered (topologically) so that the wanted pair wins each of those races.

def ascii_identity(dec1, enc):
    return all(dec1.get(b) == b and enc.get(b) == bytes([b]) for b in range(1, 0x80))


def order_pairs(pairs, want_last_key, wanted_key, wanted_unit, width):
    """pairs: list of (key, unit). wanted_key[k] is the pair that must win for key k (last or first
    depending on want_last_key); wanted_unit[u] the pair that must come first for unit u."""
    pairs = sorted(set(pairs))
    index = {p: i for i, p in enumerate(pairs)}
    succ = [[] for _ in pairs]
    indeg = [0] * len(pairs)

    def edge(a, b):
        succ[index[a]].append(index[b])
        indeg[index[b]] += 1

    by_key, by_unit = {}, {}
    for p in pairs:
        by_key.setdefault(p[0], []).append(p)
        by_unit.setdefault(p[1], []).append(p)
    for k, group in by_key.items():
        w = wanted_key.get(k)
        if w is None or w not in index:
            continue
        for p in group:
            if p != w:
                edge(p, w) if want_last_key else edge(w, p)
    for u, group in by_unit.items():
        w = wanted_unit.get(u)
        if w is None or w not in index:
            continue
        for p in group:
            if p != w:
                edge(w, p)
    ready = [(p[0], index[p]) for p in pairs if indeg[index[p]] == 0]
    heapq.heapify(ready)
    out = []
    mod = 1 << (8 * width)
    while ready:
        prev = out[-1][0] if out else 0
        # A step of 0 ends the list, so the next key must differ from the running key.
        held = []
        while ready and ready[0][0] % mod == prev % mod:
            held.append(heapq.heappop(ready))
        if not ready:
            raise RuntimeError('cannot order pairs without a zero step at key %x' % prev)
        _, i = heapq.heappop(ready)
        for h in held:
            heapq.heappush(ready, h)
        out.append(pairs[i])
        for j in succ[i]:
            indeg[j] -= 1
            if indeg[j] == 0:
                heapq.heappush(ready, (pairs[j][0], j))
    if len(out) != len(pairs):
        raise RuntimeError('pair constraints form a cycle')
    return out


def build_pairs(dec1, dec2, enc):
    ident = ascii_identity(dec1, enc)

    def skip(b, u):
        return ident and b < 0x80 and u == b

    p1 = [(b, u) for b, u in dec1.items() if not skip(b, u)]
    p1 += [(x[0], u) for u, x in enc.items() if len(x) == 1 and not skip(x[0], u)]
    p2 = list(dec2.items()) + [(x[0] << 8 | x[1], u) for u, x in enc.items() if len(x) == 2]
    want_byte = {b: (b, u) for b, u in dec1.items()}
    want_unit1 = {u: (x[0], u) for u, x in enc.items() if len(x) == 1}
    want_code = {c: (c, u) for c, u in dec2.items()}
    want_unit2 = {u: (x[0] << 8 | x[1], u) for u, x in enc.items() if len(x) == 2}
    single = order_pairs(p1, True, want_byte, want_unit1, 1)
    double = order_pairs(p2, False, want_code, want_unit2, 2)
    return ident, single, double


def encode_pair_list(ident, single, double):
    out = bytearray(b'a' if ident else b'n')
    out += b'u'
    pb = pu = 0
    for b, u in single:
        out += struct.pack('<BH', (b - pb) & 0xFF, (u - pu) & 0xFFFF)
        pb, pu = b, u
    out.append(0)
    pc = pu = 0
    for c, u in double:
        out += struct.pack('<HH', (c - pc) & 0xFFFF, (u - pu) & 0xFFFF)
        pc, pu = c, u
    out += b'\0\0'
    return bytes(out)


def simulate(ident, single, double):
    """What the engine will see: (byte -> unit, code -> unit, unit -> bytes)."""
    dec1, dec2, enc = {}, {}, {}
    for b, u in single:
        dec1[b] = u
        enc.setdefault(u, bytes([b]))
    for c, u in double:
        dec2.setdefault(c, u)
        enc.setdefault(u, bytes([c >> 8, c & 0xFF]))
    if ident:
        for b in range(1, 0x80):
            dec1[b] = b
            enc[b] = bytes([b])
    return dec1, dec2, enc


def exceptions(want, got):
    """Lists where the built table will differ from its source."""
    (wd1, wd2, we), (gd1, gd2, ge) = want, got
    diffs = []
    for b in range(1, 256):
        if wd1.get(b) != gd1.get(b):
            diffs.append('byte %02X: source %s, table %s' % (b, fmt(wd1.get(b)), fmt(gd1.get(b))))
    for c in sorted(set(wd2) | set(gd2)):
        if wd2.get(c) != gd2.get(c):
            diffs.append('code %04X: source %s, table %s' % (c, fmt(wd2.get(c)), fmt(gd2.get(c))))
    for u in sorted(set(we) | set(ge)):
        if we.get(u) != ge.get(u):
            diffs.append('U+%04X: source %s, table %s' % (u, hx(we.get(u)), hx(ge.get(u))))
    return diffs


def fmt(u):
    return '-' if u is None else 'U+%04X' % u


def hx(x):
    return '-' if x is None else x.hex().upper()


def container(decoded):
    body = struct.pack('<II', HEADER_TAG, len(decoded)) + bz2.compress(decoded, 9)
    return 'c' + base64.b64encode(body).decode('ascii')


# ---------------------------------------------------------------------------------------------
# Mac Japanese (10001): the 932 table plus a patch.

def mac_japanese_patch(cp932_enc):
    _, mac_enc = perl_dump('MacJapanese')
    mac_dec = {}
    for u, x in mac_enc.items():
        if len(x) == 2:
            mac_dec.setdefault(x, u)
    remove = [0x00A5, 0x2211, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3]
    single = [(0xA0, 0x00A0), (0xFD, 0x00A9), (0xFE, 0x2122)]
    double = []
    for u in sorted(cp932_enc):
        x, m = cp932_enc[u], mac_enc.get(u)
        if len(x) == 2 and m is not None and len(m) == 2 and m != x and mac_dec.get(m) == u:
            double.append((m[0] << 8 | m[1], u))
    out = bytearray(b'ad')
    for u in remove:
        out += struct.pack('<H', u)
    out += b'\0\0'
    for b, u in single:
        out += struct.pack('<BH', b, u)
    out.append(0)
    for c, u in double:
        out += struct.pack('>H', c) + struct.pack('<H', u)
    out += b'\0\0'
    return bytes(out), len(double)


def prefer_ibm_extensions(mapping):
    """Windows writes the NEC-selected IBM extension characters (lead bytes ED, EE) with their IBM
    extension codes (FA40-FC4B); python's codec keeps the NEC-selected ones."""
    _, dec2, enc = mapping
    ibm = {}
    for c in sorted(dec2):
        if 0xFA40 <= c <= 0xFC4B:
            ibm.setdefault(dec2[c], c)
    for u, x in enc.items():
        if len(x) == 2 and x[0] in (0xED, 0xEE) and u in ibm:
            enc[u] = bytes([ibm[u] >> 8, ibm[u] & 0xFF])


def sjis_extension_codes():
    """Entry i: the 932 code of the character in JIS row 0x79 + i / 94, cell 0x21 + i % 94."""
    mapping = from_python('cp932', True)
    prefer_ibm_extensions(mapping)
    _, dec2, enc = mapping
    table = {bytes([c >> 8, c & 0xFF]): enc[u] for c, u in dec2.items() if u in enc}
    codes = bytearray()
    for i in range(376):
        j1, j2 = 0x79 + i // 94, 0x21 + i % 94
        s1 = ((j1 + 1) >> 1) + (0x70 if j1 < 0x5F else 0xB0)
        if j1 & 1:
            s2 = j2 + (0x1F if j2 < 0x60 else 0x20)
        else:
            s2 = j2 + 0x7E
        raw = bytes([s1, s2])
        if s1 in (0xED, 0xEE) and raw in table:
            raw = table[raw]
        codes += raw  # an empty cell keeps its own code
    return base64.b64encode(bytes(codes)).decode('ascii')


def vietnamese_decompositions():
    """(unit, letter byte, tone-mark byte) for the characters that Windows-1258 writes as a letter
    followed by a combining tone mark: U+1EA0-U+1EF9, the Latin-1 vowels it lacks, and I/i/U/u
    with tilde."""
    import unicodedata
    marks = {0x300: 0xCC, 0x301: 0xEC, 0x303: 0xDE, 0x309: 0xD2, 0x323: 0xF2}
    wanted = list(range(0xC0, 0x100)) + [0x128, 0x129, 0x168, 0x169] + list(range(0x1EA0, 0x1EFA))
    out = []
    for u in wanted:
        c = chr(u)
        try:
            c.encode('cp1258')
            continue
        except UnicodeEncodeError:
            pass
        d = unicodedata.normalize('NFD', c)
        # Canonical order may put the tone mark before another mark (dot below sorts first).
        for i, ch in enumerate(d):
            if i == 0 or ord(ch) not in marks:
                continue
            letter = unicodedata.normalize('NFC', d[:i] + d[i + 1:])
            if unicodedata.normalize('NFD', letter + ch) != d:
                continue
            try:
                b = letter.encode('cp1258')
            except UnicodeEncodeError:
                continue
            if len(b) == 1:
                out.append((u, b[0], marks[ord(ch)]))
                break
    return out


# ---------------------------------------------------------------------------------------------

def cpp_string_lines(text, width):
    return ['    "%s"' % text[i:i + width] for i in range(0, len(text), width)]


def main():
    check = '--check' in sys.argv
    tables = []       # (cp, kind, container text, source description, exceptions)
    cp932_enc = None
    for cp, src in SINGLE_BYTE:
        want = load(src)
        ident, single, double = build_pairs(*want)
        assert not double
        tables.append((cp, 'single', container(encode_pair_list(ident, single, double)), describe(src),
                       exceptions(want, simulate(ident, single, double))))
    for cp, src in DOUBLE_BYTE:
        want = from_python(src[1], True)
        if cp == 932:
            prefer_ibm_extensions(want)
            cp932_enc = want[2]
        ident, single, double = build_pairs(*want)
        desc = describe(src) + (', IBM extension codes preferred over NEC-selected ones' if cp == 932 else '')
        tables.append((cp, 'double', container(encode_pair_list(ident, single, double)), desc,
                       exceptions(want, simulate(ident, single, double))))
    patch, patch_count = mac_japanese_patch(cp932_enc)
    patch_text = container(patch)

    lines = [
        '// Compiled code-page tables: one container string per table code page, decoded on first use.',
        '// Generated by tools/codepages/gen_codepage_tables.py from the mappings listed beside each',
        '// table; do not edit by hand, run the generator again.',
        '// clang-format off',
        '#include "text/CodePageTableData.h"',
        '',
        'namespace {',
        '',
    ]
    for cp, kind, text, desc, _ in tables:
        lines.append('// %d: %s' % (cp, desc))
        lines.append('const char *const kPieces%d[] = {' % cp)
        if kind == 'double':
            for i in range(0, len(text), PIECE_LEN):
                lines.append('    "%s",' % text[i:i + PIECE_LEN])
        else:
            lines += cpp_string_lines(text, 100)
            lines[-1] += ','
        lines.append('};')
        lines.append('')
    lines.append('// 10001: patch over the 932 table, %d double-byte codes from perl Encode MacJapanese' % patch_count)
    lines.append('const char *const kPieces10001Patch[] = {')
    lines += cpp_string_lines(patch_text, 100)
    lines[-1] += ','
    lines.append('};')
    lines.append('')
    lines.append('#define ENTRY(cp, name) {cp, name, sizeof(name) / sizeof(name[0])}')
    lines.append('const CodePageTableText kTables[] = {')
    entries = [(cp, cp) for cp, *_ in tables] + list(ALIASES.items())
    for cp, src in sorted(entries):
        lines.append('    ENTRY(%d, kPieces%d),' % (cp, src))
    lines.append('};')
    lines.append('const CodePageTableText kPatch10001 = ENTRY(10001, kPieces10001Patch);')
    lines.append('#undef ENTRY')
    lines.append('')
    lines.append('}  // namespace')
    lines.append('')
    lines.append('const CodePageTableText *compiledCodePageTable(int codePage)')
    lines.append('{')
    lines.append('    for (const CodePageTableText &t : kTables) {')
    lines.append('        if (t.codePage == codePage)')
    lines.append('            return &t;')
    lines.append('    }')
    lines.append('    return nullptr;')
    lines.append('}')
    lines.append('')
    lines.append('const CodePageTableText &compiledMacJapanesePatch()')
    lines.append('{')
    lines.append('    return kPatch10001;')
    lines.append('}')
    lines.append('')
    lines.append('const char *compiledShiftJisExtensionCodes()')
    lines.append('{')
    lines.append('    return')
    lines += ['    ' + l for l in cpp_string_lines(sjis_extension_codes(), 100)]
    lines[-1] += ';'
    lines.append('}')
    viet = vietnamese_decompositions()
    lines.append('')
    lines.append('namespace {')
    lines.append('const VietnameseDecomposition kVietnamese[] = {')
    for i in range(0, len(viet), 4):
        lines.append('    ' + ' '.join('{0x%04X, 0x%02X, 0x%02X},' % v for v in viet[i:i + 4]))
    lines.append('};')
    lines.append('}  // namespace')
    lines.append('')
    lines.append('const VietnameseDecomposition *compiledVietnameseDecompositions(unsigned &count)')
    lines.append('{')
    lines.append('    count = sizeof(kVietnamese) / sizeof(kVietnamese[0]);')
    lines.append('    return kVietnamese;')
    lines.append('}')
    text = '\n'.join(lines) + '\n'

    total = sum(len(t[2]) for t in tables) + len(patch_text)
    for cp, kind, tx, desc, exc in tables:
        print('%5d %-6s %6d chars  %s%s' % (cp, kind, len(tx), desc,
                                           ('  [%d exceptions]' % len(exc)) if exc else ''))
        for e in exc:
            print('        ' + e)
    for a, b in sorted(ALIASES.items()):
        print('%5d uses the table of %d' % (a, b))
    print('10001 = 932 + patch (%d double-byte codes, perl Encode MacJapanese)' % patch_count)
    print('1258 decompositions: %d' % len(viet))
    print('total %d characters' % total)
    if check:
        with open(OUT_CPP) as f:
            if f.read() != text:
                sys.exit('%s is out of date' % OUT_CPP)
        return
    with open(OUT_CPP, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    main()
