#!/usr/bin/env python3
"""Peer mappings for the code-page table tests: for each "width:kind:name" argument, writes the
mapping of python3's codec, glibc iconv or perl Encode in one binary record:
  256 x u16le   decode of each single byte (0 = none)
  if width 2: 128 x 256 x u16le   decode of each lead 80-FF with each trail (0 = none or not one char)
  65536 x [n][b0][b1]   encode of each unit (n = 0: none; n > 2: a longer sequence, bytes not kept)
"""
import codecs
import ctypes
import ctypes.util
import struct
import subprocess
import sys

UNITS = [u for u in range(0x10000)]


def dec_python(codec, data):
    try:
        s = data.decode(codec)
    except UnicodeDecodeError:
        return 0
    return ord(s) if len(s) == 1 else 0


def enc_python(codec, u):
    if u == 0 or 0xD800 <= u < 0xE000:
        return None
    try:
        return chr(u).encode(codec)
    except UnicodeEncodeError:
        return None


class Iconv:
    def __init__(self, name):
        libc = ctypes.CDLL(ctypes.util.find_library('c'))
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        pp, ps = ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)
        libc.iconv.argtypes = [ctypes.c_void_p, pp, ps, pp, ps]
        libc.iconv.restype = ctypes.c_size_t
        self.lib = libc
        self.dec = libc.iconv_open(b'UTF-16LE', name.encode())
        self.enc = libc.iconv_open(name.encode(), b'UTF-16LE')
        if self.dec in (None, ctypes.c_void_p(-1).value) or self.enc in (None, ctypes.c_void_p(-1).value):
            sys.exit('iconv has no ' + name)

    def run(self, cd, data):
        lib, fail = self.lib, ctypes.c_size_t(-1).value
        lib.iconv(cd, None, None, None, None)
        inb, outb = ctypes.create_string_buffer(data, len(data)), ctypes.create_string_buffer(32)
        ip, il = ctypes.c_char_p(ctypes.addressof(inb)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_char_p(ctypes.addressof(outb)), ctypes.c_size_t(32)
        if lib.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol)) == fail \
                or il.value or lib.iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == fail:
            return None
        return outb.raw[:32 - ol.value]


PERL = r'''
use Encode; binmode STDOUT; my $e = find_encoding($ARGV[0]) or die;
for my $b (0..255) { my $s = eval { $e->decode(pack("C", $b), Encode::FB_CROAK) };
  print pack("v", (defined $s && length($s) == 1) ? ord($s) : 0); }
for my $u (0..0xFFFF) { my $x = ($u == 0 || ($u >= 0xD800 && $u < 0xE000)) ? undef
    : eval { $e->encode(chr($u), Encode::FB_CROAK) };
  if (!defined $x || length($x) == 0) { print "\0\0\0"; }
  elsif (length($x) > 2) { print pack("C", length($x)), "\0\0"; }
  else { print pack("C", length($x)), $x, "\0" x (2 - length($x)); } }
'''


def batch_encode_single(codec):
    """Every unit through one encode call when the codec writes one byte per character; None when
    it does not (the caller then encodes unit by unit)."""
    units = [u for u in range(1, 0x10000) if not 0xD800 <= u < 0xE000]
    failed = set()

    def skip(e):
        failed.update(range(e.start, e.end))
        return (b'', e.end)
    codecs.register_error('peer-skip', skip)
    out = ''.join(map(chr, units)).encode(codec, 'peer-skip')
    if len(out) != len(units) - len(failed):
        return None
    result, j = {}, 0
    for i, u in enumerate(units):
        if i not in failed:
            result[u] = out[j:j + 1]
            j += 1
    return result


def enc_record(x):
    if not x:
        return b'\0\0\0'
    if len(x) > 2:
        return bytes([min(len(x), 255), 0, 0])
    return bytes([len(x)]) + x + b'\0' * (2 - len(x))


def dump(width, kind, name, out):
    if kind == 'perl':
        if width != 1:
            sys.exit('perl peers are single-byte here')
        out.write(subprocess.run(['perl', '-e', PERL, name], check=True, capture_output=True).stdout)
        return
    if kind == 'iconv':
        ic = Iconv(name)

        def dec(data):
            r = ic.run(ic.dec, data)
            return r[0] | r[1] << 8 if r is not None and len(r) == 2 else 0

        def enc(u):
            return None if u == 0 or 0xD800 <= u < 0xE000 else ic.run(ic.enc, struct.pack('<H', u))
    else:
        def dec(data):
            return dec_python(name, data)

        def enc(u):
            return enc_python(name, u)
    encoded = batch_encode_single(name) if kind == 'py' and width == 1 else None
    if encoded is not None:
        def enc(u):
            return encoded.get(u)
    buf = bytearray()
    for b in range(256):
        buf += struct.pack('<H', dec(bytes([b])) if b else 0)
    if width == 2:
        for lead in range(0x80, 0x100):
            for trail in range(256):
                buf += struct.pack('<H', dec(bytes([lead, trail])))
    for u in UNITS:
        buf += enc_record(enc(u))
    out.write(bytes(buf))


def main():
    out = sys.stdout.buffer
    for arg in sys.argv[1:]:
        width, kind, name = arg.split(':', 2)
        dump(int(width), kind, name, out)
    out.flush()


if __name__ == '__main__':
    main()
