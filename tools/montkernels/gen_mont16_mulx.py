#!/usr/bin/env python3
"""Builds lib/pk/RsaMont16Mulx.cpp: straight-line MULX/ADCX/ADOX Montgomery squaring and
multiplication for 16-limb (1024-bit) moduli, the halves of an RSA-2048 private key.

Layout of both kernels: the 32-word product T is formed in 8x8 tiles whose running words stay in a
window of nine registers, the rest in a stack frame; then two blocks of eight reduction rows, the
eight multipliers q of a block formed against m[0..7] and then applied to m[8..15]; then one
masked subtraction of m. Every row adds its products on two carry chains (low words on CF, high
words on OF). The new top word of a row is either fresh (a product's running sum never carries past
it) or an existing word plus a carry register C in 0..2 that catches both chains' carries out.
Output is deterministic; run again after any change:
    python3 tools/montkernels/gen_mont16_mulx.py [--check]
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT_CPP = os.path.join(ROOT, 'lib', 'pk', 'RsaMont16Mulx.cpp')

N = 16
HALF = 8
# Frame: T (32 words), Q (8 words), then the saved arguments and the carry between blocks.
T_OFF = 0
Q_OFF = 8 * 2 * N
R_SLOT = Q_OFF + 8 * HALF
M_SLOT = R_SLOT + 8
M0INV_SLOT = M_SLOT + 8
C0_SLOT = M0INV_SLOT + 8
FRAME = C0_SLOT + 8

POOL = ['%rbp', '%r8', '%r9', '%r10', '%r11', '%r12', '%r13', '%r14', '%r15']
LOW32 = {'%rbp': '%ebp', '%rdi': '%edi', '%rcx': '%ecx', '%rax': '%eax'}
for _r in range(8, 16):
    LOW32['%%r%d' % _r] = '%%r%dd' % _r
SAVED = ['%rbx', '%rbp', '%r12', '%r13', '%r14', '%r15']


def t_mem(p):
    return '%d(%%rsp)' % (T_OFF + 8 * p)


def q_mem(k):
    return '%d(%%rsp)' % (Q_OFF + 8 * k)


def word(base_reg, j):
    return '%d(%s)' % (8 * j, base_reg)


class Kernel:
    """Straight-line code with positions of T tracked in registers of POOL."""

    def __init__(self, name):
        self.name = name
        self.lines = []
        self.free = list(POOL)
        self.reg = {}  # position of T -> register

    def op(self, text):
        self.lines.append(text)

    def alloc(self, pos):
        assert pos not in self.reg, pos
        if not self.free:
            raise RuntimeError('%s: no register for position %d' % (self.name, pos))
        r = self.free.pop(0)
        self.reg[pos] = r
        return r

    def release(self, pos):
        self.free.append(self.reg.pop(pos))

    def load(self, pos):
        self.op('mov %s, %s' % (t_mem(pos), self.alloc(pos)))

    def store(self, pos):
        self.op('mov %s, %s' % (self.reg[pos], t_mem(pos)))
        self.release(pos)

    def flush_below(self, limit):
        for pos in sorted(p for p in self.reg if p < limit):
            self.store(pos)

    def row(self, y, xs, base, top, top_mem=None):
        """T[base..] += xs * y. Positions base..base+len-1 are in registers (fresh ones start at
        zero); top is 'fresh' (the running sum never carries past it), 'mem' (the word at top_mem
        plus C, carries out into C) or 'zero' (C alone, carries out into C)."""
        n = len(xs)
        for p in range(base, base + n):
            if p not in self.reg:
                r = self.alloc(p)
                self.op('xor %s, %s' % (LOW32[r], LOW32[r]))
        if y is not None:
            self.op('mov %s, %%rdx' % y)
        tp = base + n
        if top == 'mem':
            self.op('mov %s, %s' % (top_mem, self.alloc(tp)))
        elif top == 'zero':
            r = self.alloc(tp)
            self.op('xor %s, %s' % (LOW32[r], LOW32[r]))
        self.op('xor %eax, %eax')  # both flags clear
        for j, x in enumerate(xs):
            p = base + j
            if j + 1 < n:
                self.op('mulx %s, %%rax, %%rbx' % x)
                self.op('adcx %%rax, %s' % self.reg[p])
                self.op('adox %%rbx, %s' % self.reg[p + 1])
                continue
            if top == 'fresh':
                r = self.alloc(tp)
                self.op('mulx %s, %%rax, %s' % (x, r))
                self.op('adcx %%rax, %s' % self.reg[p])
                self.op('mov $0, %eax')  # flags kept
                self.op('adcx %%rax, %s' % r)
                self.op('adox %%rax, %s' % r)
            else:
                r = self.reg[tp]
                self.op('mulx %s, %%rax, %%rbx' % x)
                self.op('adcx %%rax, %s' % self.reg[p])
                self.op('adcx %%rbx, %s' % r)
                self.op('adox %%rcx, %s' % r)
                self.op('mov $0, %ecx')
                self.op('mov $0, %eax')
                self.op('adcx %rcx, %rcx')
                self.op('adox %rax, %rcx')

    def prologue(self):
        for r in SAVED:
            self.op('push %s' % r)
        self.op('sub $%d, %%rsp' % FRAME)

    def epilogue(self):
        self.op('add $%d, %%rsp' % FRAME)
        for r in reversed(SAVED):
            self.op('pop %s' % r)
        self.op('ret')

    def reduce_and_finish(self):
        """Positions 0..7 in registers, 8..31 in the frame; m at M_SLOT. Writes T R^-1 mod m to
        the pointer at R_SLOT."""
        self.op('mov %d(%%rsp), %%rsi' % M_SLOT)
        m_lo = [word('%rsi', j) for j in range(HALF)]
        m_hi = [word('%rsi', HALF + j) for j in range(HALF)]
        for blk in range(2):
            b0 = HALF * blk
            for p in range(b0, b0 + HALF):
                if p not in self.reg:
                    self.load(p)
            self.op('xor %ecx, %ecx')
            # Multipliers against m[0..7]: each clears its own lowest word.
            for k in range(HALF):
                p = b0 + k
                self.op('mov %s, %%rdx' % self.reg[p])
                self.op('imul %d(%%rsp), %%rdx' % M0INV_SLOT)
                self.op('mov %%rdx, %s' % q_mem(k))
                self.row(None, m_lo, p, 'mem', t_mem(p + HALF))
                self.release(p)
            # The same multipliers against m[8..15].
            if blk == 1:
                self.op('add %d(%%rsp), %%rcx' % C0_SLOT)
            for k in range(HALF):
                p = b0 + HALF + k
                self.row(q_mem(k), m_hi, p, 'mem', t_mem(p + HALF))
                self.store(p)
            if blk == 0:
                self.flush_below(2 * N)
                self.op('mov %%rcx, %d(%%rsp)' % C0_SLOT)
        # Result: T[16..31] + C 2^1024 < 2m. Take T - m unless that borrows and C is zero.
        self.op('mov %d(%%rsp), %%rdi' % R_SLOT)
        for j in range(N):
            src = t_mem(N + j) if (N + j) not in self.reg else self.reg[N + j]
            self.op('mov %s, %%rax' % src)
            self.op('%s %s, %%rax' % ('sub' if j == 0 else 'sbb', word('%rsi', j)))
            self.op('mov %%rax, %s' % t_mem(j))
        self.op('sbb $0, %rcx')  # all ones exactly when T is kept
        self.op('test %rcx, %rcx')
        for j in range(N):
            src = t_mem(N + j) if (N + j) not in self.reg else self.reg[N + j]
            self.op('mov %s, %%rax' % t_mem(j))
            self.op('cmovnz %s, %%rax' % src)
            self.op('mov %%rax, %s' % word('%rdi', j))
        for p in list(self.reg):
            self.release(p)


def sqr_kernel():
    # (r, a, m, m0inv) in rdi, rsi, rdx, rcx.
    k = Kernel('orvane_montSqr16Mulx')
    k.prologue()
    k.op('mov %%rdi, %d(%%rsp)' % R_SLOT)
    k.op('mov %%rdx, %d(%%rsp)' % M_SLOT)
    k.op('mov %%rcx, %d(%%rsp)' % M0INV_SLOT)
    a = [word('%rsi', j) for j in range(N)]
    # Cross products a[i] a[j], i < j: the triangle of a[0..7], the tile a[0..7] x a[8..15], the
    # triangle of a[8..15]. Each row's top word is fresh: the sum so far stays below it.
    for i in range(HALF - 1):
        k.row(a[i], a[i + 1:HALF], 2 * i + 1, 'fresh')
        k.flush_below(min(2 * i + 3, HALF))
    for i in range(HALF):
        k.row(a[i], a[HALF:], HALF + i, 'fresh')
        k.flush_below(HALF + i + 1)
    k.flush_below(N + 1)
    for i in range(HALF - 1):
        k.row(a[HALF + i], a[HALF + i + 1:], N + 1 + 2 * i, 'fresh')
        k.flush_below(N + 3 + 2 * i)
    assert not k.reg
    # Doubled, plus the squares: T[0..31] = 2 S + sum a[i]^2 2^(128 i); S[0] = S[31] = 0. The
    # doubling rides CF, the squares OF; a^2 fits 32 words, so both end clear. Words 0..7 stay
    # in registers for the reduction, the others go through rcx and rdi.
    for p in range(HALF):
        r = k.alloc(p)
        if p == 0:
            k.op('xor %s, %s' % (LOW32[r], LOW32[r]))
    k.op('xor %eax, %eax')
    for i in range(N):
        lo, hi = 2 * i, 2 * i + 1
        wlo = k.reg[lo] if lo in k.reg else '%rcx'
        whi = k.reg[hi] if hi in k.reg else '%rdi'
        k.op('mov %s, %%rdx' % a[i])
        k.op('mulx %rdx, %rax, %rbx')
        if lo != 0:
            k.op('mov %s, %s' % (t_mem(lo), wlo))
        if hi != 2 * N - 1:
            k.op('mov %s, %s' % (t_mem(hi), whi))
        else:
            k.op('mov $0, %s' % LOW32[whi])
        k.op('adcx %s, %s' % (wlo, wlo))
        k.op('adcx %s, %s' % (whi, whi))
        k.op('adox %%rax, %s' % wlo)
        k.op('adox %%rbx, %s' % whi)
        if lo not in k.reg:
            k.op('mov %s, %s' % (wlo, t_mem(lo)))
        if hi not in k.reg:
            k.op('mov %s, %s' % (whi, t_mem(hi)))
    k.reduce_and_finish()
    k.epilogue()
    return k


def mul_kernel():
    # (r, a, b, m, m0inv) in rdi, rsi, rdx, rcx, r8.
    k = Kernel('orvane_montMul16Mulx')
    k.prologue()
    k.op('mov %%rdi, %d(%%rsp)' % R_SLOT)
    k.op('mov %%rcx, %d(%%rsp)' % M_SLOT)
    k.op('mov %%r8, %d(%%rsp)' % M0INV_SLOT)
    k.op('mov %rdx, %rdi')
    a = [word('%rsi', j) for j in range(N)]
    b = [word('%rdi', j) for j in range(N)]
    # a[0..7] b[0..7], then a[0..7] b[8..15]: fresh tops.
    for i in range(HALF):
        k.row(b[i], a[:HALF], i, 'fresh')
        k.flush_below(i + 1)
    for i in range(HALF):
        k.row(b[HALF + i], a[:HALF], HALF + i, 'fresh')
        k.flush_below(HALF + i + 1)
    k.flush_below(2 * N)
    # a[8..15] b[0..7] over words already written (tops from memory, carries in C), then
    # a[8..15] b[8..15], whose tops start from C alone.
    for p in range(HALF, N):
        k.load(p)
    k.op('xor %ecx, %ecx')
    for i in range(HALF):
        k.row(b[i], a[HALF:], HALF + i, 'mem', t_mem(N + i))
        k.flush_below(HALF + i + 1)
    for i in range(HALF):
        k.row(b[HALF + i], a[HALF:], N + i, 'zero')
        k.flush_below(N + i + 1)
    k.flush_below(2 * N)
    k.reduce_and_finish()
    k.epilogue()
    return k


def render(kernels):
    out = []
    out.append('// Generated by tools/montkernels/gen_mont16_mulx.py; do not edit.')
    out.append('// Montgomery squaring and multiplication for 16-limb moduli on MULX/ADCX/ADOX, straight-line:')
    out.append('// see the generator for the layout. Timing depends on nothing but the code.')
    out.append('#include "pk/RsaMontMulx.h"')
    out.append('')
    out.append('#ifdef ORVANE_MONT16_MULX_ASM')
    out.append('// clang-format off')
    out.append('__asm__(')
    out.append('    ".pushsection .text\\n"')
    for k in kernels:
        out.append('    ".p2align 5\\n"')
        out.append('    ".globl %s\\n"' % k.name)
        out.append('    ".hidden %s\\n"' % k.name)
        out.append('    ".type %s, @function\\n"' % k.name)
        out.append('    "%s:\\n"' % k.name)
        for line in k.lines:
            out.append('    "\\t%s\\n"' % line.replace('%', '%'))
        out.append('    ".size %s, .-%s\\n"' % (k.name, k.name))
    out.append('    ".popsection\\n");')
    out.append('// clang-format on')
    out.append('#endif')
    return '\n'.join(out) + '\n'


def main():
    text = render([sqr_kernel(), mul_kernel()])
    if '--check' in sys.argv[1:]:
        with open(OUT_CPP) as f:
            if f.read() != text:
                print('%s is out of date' % OUT_CPP)
                return 1
        return 0
    with open(OUT_CPP, 'w') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
