#!/usr/bin/env python3
"""Builds lib/pk/RsaMontMulxFixed.cpp: MULX/ADCX/ADOX Montgomery squaring and multiplication for
moduli of 8K limbs: straight-line for 16 and 24, the CRT halves of RSA-2048 and -3072, and in
called 8x8 tiles for 32 and 64, the halves of RSA-4096 and -8192 (straight-line code that long
outgrows the instruction cache; see the tiled forms below).

Layout: the 16K-word product T is formed in sweeps, one per block of eight multiplier words. A
sweep runs over 8x8 tiles (and, when squaring, first the triangle of its own block): each row adds
x[0..7]·y into a window of nine registers that slides one word per row, the word leaving it going
to a stack frame. Then K blocks of eight reduction rows, the block's multipliers q formed against
m[0..7] and then applied to the rest of m; then one masked subtraction of m. Every row adds its
products on two carry chains (low words on CF, high words on OF). A row's new top word is fresh
(the running sum never carries past it) in the first sweep; later it is the word in the frame (or
zero) plus the carry register C in 0..2, which catches both chains' carries out and is owed to the
next row's top. C left at the end of a sweep is kept in the frame and added where that word next
becomes a top.
Output is deterministic; run again after any change:
    python3 tools/montkernels/gen_mont_mulx.py [--check]
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT_CPP = os.path.join(ROOT, 'lib', 'pk', 'RsaMontMulxFixed.cpp')

BLOCKS = [2, 3]  # n = 8K limbs, straight-line
TILED_BLOCKS = [4, 8]  # n = 8K limbs, tiles called
B = 8  # words per block

POOL = ['%rbp', '%r8', '%r9', '%r10', '%r11', '%r12', '%r13', '%r14', '%r15']
LOW32 = {'%rbp': '%ebp', '%rdi': '%edi', '%rcx': '%ecx', '%rax': '%eax'}
for _r in range(8, 16):
    LOW32['%%r%d' % _r] = '%%r%dd' % _r
SAVED = ['%rbx', '%rbp', '%r12', '%r13', '%r14', '%r15']


def word(base_reg, j):
    return '%d(%s)' % (8 * j, base_reg)


def masked_subtract(op, n, high, scratch):
    """r (at rdi) = H - m (m at rsi) unless that borrows and the carry C (rcx) is zero, else H;
    high(j) is word j of H, scratch(j) a frame word for the difference. No branch on the values."""
    for j in range(n):
        op('mov %s, %%rax' % high(j))
        op('%s %s, %%rax' % ('sub' if j == 0 else 'sbb', word('%rsi', j)))
        op('mov %%rax, %s' % scratch(j))
    op('sbb $0, %rcx')  # all ones exactly when H is kept
    op('test %rcx, %rcx')
    for j in range(n):
        op('mov %s, %%rax' % scratch(j))
        op('cmovnz %s, %%rax' % high(j))
        op('mov %%rax, %s' % word('%rdi', j))


def epilogue(op, frame):
    op('add $%d, %%rsp' % frame)
    for r in reversed(SAVED):
        op('pop %s' % r)
    op('ret')


class Kernel:
    """Straight-line code for n = 8K limbs with the words of T tracked in registers of POOL."""

    def __init__(self, name, blocks):
        self.name = name
        self.K = blocks
        self.n = B * blocks
        # Frame: T (2n words), Q (8 words), the saved arguments, then the kept carries.
        self.q_off = 8 * 2 * self.n
        self.r_slot = self.q_off + 8 * B
        self.m_slot = self.r_slot + 8
        self.m0inv_slot = self.m_slot + 8
        self.c_slots = self.m0inv_slot + 8
        self.c_count = 0
        self.lines = []
        self.free = list(POOL)
        self.reg = {}  # word of T -> register
        self.written = set()  # words of T in the frame
        self.pending = {}  # word of T -> frame slot of a carry owed to it
        self.chain = False  # C in use
        self.c_pos = None  # the word C is owed to

    def frame(self):
        return self.c_slots + 8 * self.c_count

    def t_mem(self, p):
        return '%d(%%rsp)' % (8 * p)

    def q_mem(self, k):
        return '%d(%%rsp)' % (self.q_off + 8 * k)

    def op(self, text):
        self.lines.append(text)

    def alloc(self, pos):
        assert pos not in self.reg, pos
        if not self.free:
            raise RuntimeError('%s: no register for word %d' % (self.name, pos))
        r = self.free.pop(0)
        self.reg[pos] = r
        return r

    def release(self, pos):
        self.free.append(self.reg.pop(pos))

    def materialize(self, pos, flags_free=True):
        """Brings word pos into a register: from the frame, else zero."""
        if pos in self.reg:
            return self.reg[pos]
        assert pos not in self.pending, pos
        r = self.alloc(pos)
        if pos in self.written:
            self.op('mov %s, %s' % (self.t_mem(pos), r))
        elif flags_free:
            self.op('xor %s, %s' % (LOW32[r], LOW32[r]))
        else:
            self.op('mov $0, %s' % LOW32[r])
        return r

    def store(self, pos):
        self.op('mov %s, %s' % (self.reg[pos], self.t_mem(pos)))
        self.written.add(pos)
        self.release(pos)

    def flush_below(self, limit):
        for pos in sorted(p for p in self.reg if p < limit):
            self.store(pos)

    def start_chain(self):
        self.op('xor %ecx, %ecx')
        self.chain = True
        self.c_pos = None

    def end_chain(self):
        """Keeps C for the word it is owed to; past the end of T it is zero."""
        if self.c_pos < 2 * self.n:
            slot = self.c_slots + 8 * self.c_count
            self.c_count += 1
            self.op('mov %%rcx, %d(%%rsp)' % slot)
            self.pending[self.c_pos] = slot
        self.chain = False
        self.c_pos = None

    def carry_into(self, pos):
        """Adds C to the word pos (in a register); C becomes the carry owed to pos + 1."""
        assert self.chain and self.c_pos == pos
        r = self.materialize(pos)
        self.op('add %%rcx, %s' % r)
        self.op('mov $0, %ecx')
        self.op('adc %rcx, %rcx')
        self.c_pos = pos + 1

    def row(self, y, xs, base):
        """T[base..] += xs·y, with y in rdx when None."""
        n = len(xs)
        for p in range(base, base + n):
            self.materialize(p)
        if y is not None:
            self.op('mov %s, %%rdx' % y)
        tp = base + n
        if self.chain:
            assert self.c_pos is None or self.c_pos == tp, (self.name, tp, self.c_pos)
            if tp in self.pending:
                self.op('add %d(%%rsp), %%rcx' % self.pending.pop(tp))
            top = 'mem' if tp in self.written else 'zero'
        else:
            assert tp not in self.written and tp not in self.pending, (self.name, tp)
            top = 'fresh'
        if top == 'mem':
            self.op('mov %s, %s' % (self.t_mem(tp), self.alloc(tp)))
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
                self.c_pos = tp + 1

    def sweep_tiles(self, y_reg, i, js, x_reg):
        """Rows y[8i + k] over the blocks x[8j..8j+7], j in js; each word leaving the window is
        stored."""
        for j in js:
            for k in range(B):
                base = B * (i + j) + k
                self.row(word(y_reg, B * i + k), [word(x_reg, B * j + t) for t in range(B)], base)
                self.flush_below(base + 1)

    def reduce_and_finish(self):
        """T (2n words, the first eight possibly in registers) times R^-1 mod m into the pointer
        at r_slot."""
        n, K = self.n, self.K
        self.op('mov %d(%%rsp), %%rsi' % self.m_slot)
        m_block = [[word('%rsi', B * j + t) for t in range(B)] for j in range(K)]
        for i in range(K):
            self.start_chain()
            # Multipliers against m[0..7]: each clears its own lowest word.
            for k in range(B):
                p = B * i + k
                self.op('mov %s, %%rdx' % self.materialize(p))
                self.op('imul %d(%%rsp), %%rdx' % self.m0inv_slot)
                self.op('mov %%rdx, %s' % self.q_mem(k))
                self.row(None, m_block[0], p)
                self.release(p)
            # The same multipliers against the rest of m.
            for j in range(1, K):
                for k in range(B):
                    p = B * (i + j) + k
                    self.row(self.q_mem(k), m_block[j], p)
                    self.store(p)
            if i + 1 < K:
                self.flush_below(2 * n)
                self.end_chain()
        # Result: T[n..2n-1] + C 2^(64n) < 2m. Take T - m unless that borrows and C is zero.
        assert self.c_pos == 2 * n and not self.pending
        self.op('mov %d(%%rsp), %%rdi' % self.r_slot)

        def src(p):
            return self.reg[p] if p in self.reg else self.t_mem(p)

        masked_subtract(self.op, n, lambda j: src(n + j), self.t_mem)
        for p in list(self.reg):
            self.release(p)

    def save_args(self, m_reg, m0inv_reg):
        """Keeps r (rdi), m and m0inv in the frame."""
        self.op('mov %%rdi, %d(%%rsp)' % self.r_slot)
        self.op('mov %s, %d(%%rsp)' % (m_reg, self.m_slot))
        self.op('mov %s, %d(%%rsp)' % (m0inv_reg, self.m0inv_slot))

    def wrap_frame(self):
        """Puts the register saves and the frame (its size known only now) around the body."""
        out = ['push %s' % r for r in SAVED]
        out.append('sub $%d, %%rsp' % self.frame())
        self.lines = out + self.lines
        epilogue(self.op, self.frame())


def sqr_kernel(K):
    # (r, a, m, m0inv) in rdi, rsi, rdx, rcx.
    k = Kernel('orvane_montSqr%dMulx' % (B * K), K)
    n = k.n
    k.save_args('%rdx', '%rcx')
    a = [word('%rsi', j) for j in range(n)]
    # Cross products a[i] a[j], i < j: per block, the triangle of its own words, then its tiles
    # against the blocks above it.
    for i in range(K):
        if i > 0:
            k.start_chain()
        d = 2 * B * i
        for t in range(B - 1):
            k.row(a[B * i + t], a[B * i + t + 1:B * i + B], d + 2 * t + 1)
            k.flush_below(min(d + 2 * t + 3, d + B))
        if i + 1 < K:
            if k.chain:
                k.carry_into(d + 2 * B - 1)  # the tiles' first top is one word further on
            k.sweep_tiles('%rsi', i, range(i + 1, K), '%rsi')
        k.flush_below(2 * n)
        if k.chain:
            if i + 1 < K:
                k.end_chain()
            else:
                # Nothing reaches the last word but this carry.
                assert k.c_pos == 2 * n - 1 and k.c_pos not in k.written
                k.op('mov %%rcx, %s' % k.t_mem(k.c_pos))
                k.written.add(k.c_pos)
                k.chain = False
    assert not k.reg and not k.pending
    # Doubled, plus the squares: T = 2 S + sum a[i]^2 2^(128 i). The doubling rides CF, the
    # squares OF; a^2 fits 2n words, so both end clear. Words 0..7 stay in registers for the
    # reduction, the others go through rcx and rdi.
    for p in range(B):
        k.alloc(p)
    if 0 not in k.written:
        k.op('xor %s, %s' % (LOW32[k.reg[0]], LOW32[k.reg[0]]))
    k.op('xor %eax, %eax')
    for i in range(n):
        words = []
        for p, temp in ((2 * i, '%rcx'), (2 * i + 1, '%rdi')):
            w = k.reg.get(p, temp)
            if p in k.written:
                k.op('mov %s, %s' % (k.t_mem(p), w))
            elif p != 0:
                k.op('mov $0, %s' % LOW32[w])
            words.append((p, w))
        k.op('mov %s, %%rdx' % a[i])
        k.op('mulx %rdx, %rax, %rbx')
        for p, w in words:
            k.op('adcx %s, %s' % (w, w))
        k.op('adox %%rax, %s' % words[0][1])
        k.op('adox %%rbx, %s' % words[1][1])
        for p, w in words:
            if p not in k.reg:
                k.op('mov %s, %s' % (w, k.t_mem(p)))
            k.written.add(p)
    k.reduce_and_finish()
    k.wrap_frame()
    return k


def mul_kernel(K):
    # (r, a, b, m, m0inv) in rdi, rsi, rdx, rcx, r8.
    k = Kernel('orvane_montMul%dMulx' % (B * K), K)
    n = k.n
    k.save_args('%rcx', '%r8')
    k.op('mov %rdx, %rdi')
    for i in range(K):
        if i > 0:
            k.start_chain()
        k.sweep_tiles('%rdi', i, range(K), '%rsi')
        k.flush_below(2 * n)
        if k.chain:
            k.end_chain()  # the last sweep's carry is past the end: the product fits 2n words
    assert not k.pending
    k.reduce_and_finish()
    k.wrap_frame()
    return k


# ---- Tiled forms for larger moduli: one 8x8 tile in a subroutine, called per tile ----
#
# At 32 limbs the straight-line form outgrows the instruction cache, so there the sweeps stay but
# each 8x8 tile is one call of a shared subroutine. The running window of T lives in r8..r15, word p
# in W[p mod 8]: a row's lowest word is final after its first product, is stored, and its register
# takes the row's new top word from T, so after eight rows the mapping is the same again. A tile
# reads its eight multipliers through rbp, its eight x words through rsi and the words of T through
# rdi (both advanced by 64), and keeps the carry C (owed to the next row's top) in rcx. T is zero
# where nothing was added yet, so every top is simply loaded. A sweep's final C is owed to the word
# that is the first top of the next sweep's last tile; it waits in a frame slot until then (the
# last sweep of a phase spreads it through the words above instead, or it is the result's top).

W = ['%r8', '%r9', '%r10', '%r11', '%r12', '%r13', '%r14', '%r15']
TILE = 'orvane_montMulxTile8'
QTILE = 'orvane_montMulxQTile8'
TRI = 'orvane_montMulxTri8'


def tile_rows(qform):
    """Eight rows of a tile. qform: each multiplier q = T[row]·m0inv (m0inv at 64(%rbp)) is formed
    from the window and kept at rbp, making the row's lowest word zero."""
    ops = []
    for k in range(B):
        if qform:
            ops.append('mov %s, %%rdx' % W[k])
            ops.append('imul 64(%rbp), %rdx')
            ops.append('mov %%rdx, %d(%%rbp)' % (8 * k))
        else:
            ops.append('mov %d(%%rbp), %%rdx' % (8 * k))
        ops.append('xor %eax, %eax')
        for j in range(B):
            ops.append('mulx %d(%%rsi), %%rax, %%rbx' % (8 * j))
            ops.append('adcx %%rax, %s' % W[(k + j) % B])
            if j == 0:
                ops.append('adox %%rbx, %s' % W[(k + 1) % B])
                # The row's lowest word is final: out, and its register takes the new top.
                ops.append('mov %s, %d(%%rdi)' % (W[k], 8 * k))
                ops.append('mov %d(%%rdi), %s' % (8 * (k + B), W[k]))
            elif j + 1 < B:
                ops.append('adox %%rbx, %s' % W[(k + j + 1) % B])
            else:
                ops.append('adcx %%rbx, %s' % W[k])
                ops.append('adox %%rcx, %s' % W[k])
                ops.append('mov $0, %ecx')
                ops.append('mov $0, %eax')
                ops.append('adcx %rcx, %rcx')
                ops.append('adox %rax, %rcx')
    ops.append('lea 64(%rsi), %rsi')
    ops.append('lea 64(%rdi), %rdi')
    ops.append('ret')
    return ops


def triangle_ops():
    """T[1..14] (at rdi, zero before) = the cross products a[s]·a[t], s < t < 8, of the eight words
    at rsi; words 0 and 15 are left alone. Leaves rsi and rdi."""
    k = Kernel(TRI, 1)
    k.t_mem = lambda p: '%d(%%rdi)' % (8 * p)
    a = [word('%rsi', j) for j in range(B)]
    for t in range(B - 1):
        k.row(a[t], a[t + 1:], 2 * t + 1)
        k.flush_below(min(2 * t + 3, B))
    k.flush_below(2 * B)
    assert not k.reg and not k.pending and not k.chain
    return k.lines + ['ret']


class TiledKernel:
    def __init__(self, name, blocks):
        self.name = name
        self.K = blocks
        self.n = B * blocks
        n = self.n
        # Frame: T (2n + 1 words), Q (eight multipliers and m0inv), the pending carry, the saved
        # arguments.
        self.q_off = 8 * (2 * n + 1)
        self.pend = self.q_off + 8 * (B + 1)
        self.r_slot = self.pend + 8
        self.a_slot = self.r_slot + 8
        self.b_slot = self.a_slot + 8
        self.m_slot = self.b_slot + 8
        self.frame = self.m_slot + 8
        self.lines = ['push %s' % r for r in SAVED] + ['sub $%d, %%rsp' % self.frame]

    def op(self, text):
        self.lines.append(text)

    def t_word(self, p):
        return '%d(%%rsp)' % (8 * p)

    def keep_args(self, *pairs):
        """Argument registers into their frame slots (m0inv goes after the eight multipliers)."""
        for reg, off in pairs:
            self.op('mov %s, %d(%%rsp)' % (reg, off))

    def window(self, verb):
        for t in range(B):
            if verb == 'load':
                self.op('mov %d(%%rdi), %s' % (8 * t, W[t]))
            else:
                self.op('mov %s, %d(%%rdi)' % (W[t], 8 * t))

    def tiles(self, count, sweep, last_sweep):
        """count tiles from the current state; the carry kept by the previous sweep joins the
        chain before the last one."""
        for j in range(count):
            if j + 1 == count and sweep > 0:
                self.op('add %d(%%rsp), %%rcx' % self.pend)
            self.op('call %s' % TILE)
        self.window('store')
        if not last_sweep:
            self.op('mov %%rcx, %d(%%rsp)' % self.pend)

    def reduce_and_finish(self):
        n, K = self.n, self.K
        for i in range(K):
            self.op('mov %d(%%rsp), %%rsi' % self.m_slot)
            self.op('lea %d(%%rsp), %%rbp' % self.q_off)
            self.op('lea %d(%%rsp), %%rdi' % (64 * i))
            self.window('load')
            self.op('xor %ecx, %ecx')
            self.op('call %s' % QTILE)
            self.tiles(K - 1, i, i + 1 == K)
        # Result: T[n..2n-1] + C·2^(64n) < 2m, C in rcx. Take T - m unless that borrows and C is
        # zero; T's low half holds the difference.
        self.op('mov %d(%%rsp), %%rsi' % self.m_slot)
        self.op('mov %d(%%rsp), %%rdi' % self.r_slot)
        masked_subtract(self.op, n, lambda j: self.t_word(n + j), self.t_word)
        epilogue(self.op, self.frame)


def tiled_sqr_kernel(K):
    # (r, a, m, m0inv) in rdi, rsi, rdx, rcx.
    k = TiledKernel('orvane_montSqr%dMulx' % (B * K), K)
    n = k.n
    k.keep_args(('%rdi', k.r_slot), ('%rsi', k.a_slot), ('%rdx', k.m_slot), ('%rcx', k.q_off + 8 * B))
    # Each block's triangle fills words 1..14 of its 16; the other two start at zero.
    k.op('xor %eax, %eax')
    for i in range(K):
        k.op('mov %%rax, %s' % k.t_word(2 * B * i))
        k.op('mov %%rax, %s' % k.t_word(2 * B * i + 2 * B - 1))
    for i in range(K):
        k.op('lea %d(%%rsp), %%rdi' % (8 * 2 * B * i))
        k.op('call %s' % TRI)
        if i + 1 < K:
            k.op('lea 64(%rsi), %rsi')
    # The tiles above the diagonal: sweep i multiplies block i by the blocks above it.
    for i in range(K - 1):
        k.op('mov %d(%%rsp), %%rsi' % k.a_slot)
        k.op('lea %d(%%rsi), %%rbp' % (64 * i))
        k.op('lea %d(%%rsi), %%rsi' % (64 * (i + 1)))
        k.op('lea %d(%%rsp), %%rdi' % (64 * (2 * i + 1)))
        k.window('load')
        k.op('xor %ecx, %ecx')
        last = i + 2 == K
        k.tiles(K - 1 - i, i, last)
        if last:
            # C is owed to word 2n - 8; the cross products fit below 2n.
            k.op('add %rcx, 64(%rdi)')
            for t in range(1, B):
                k.op('adcq $0, %d(%%rdi)' % (64 + 8 * t))
    # Doubled, plus the squares: the doubling rides CF, the squares OF; both end clear.
    k.op('mov %d(%%rsp), %%rsi' % k.a_slot)
    k.op('xor %eax, %eax')
    for i in range(n):
        k.op('mov %s, %%r8' % k.t_word(2 * i))
        k.op('mov %s, %%r9' % k.t_word(2 * i + 1))
        k.op('mov %s, %%rdx' % word('%rsi', i))
        k.op('mulx %rdx, %rax, %rbx')
        k.op('adcx %r8, %r8')
        k.op('adcx %r9, %r9')
        k.op('adox %rax, %r8')
        k.op('adox %rbx, %r9')
        k.op('mov %%r8, %s' % k.t_word(2 * i))
        k.op('mov %%r9, %s' % k.t_word(2 * i + 1))
    k.reduce_and_finish()
    return k


def tiled_mul_kernel(K):
    # (r, a, b, m, m0inv) in rdi, rsi, rdx, rcx, r8.
    k = TiledKernel('orvane_montMul%dMulx' % (B * K), K)
    n = k.n
    k.keep_args(('%rdi', k.r_slot), ('%rsi', k.a_slot), ('%rdx', k.b_slot), ('%rcx', k.m_slot),
                ('%r8', k.q_off + 8 * B))
    k.op('xor %eax, %eax')
    for p in range(2 * n):
        k.op('mov %%rax, %s' % k.t_word(p))
    # Sweep i multiplies a by b[8i..8i+7]; the last one's carry is zero (a·b fits 2n words).
    for i in range(K):
        k.op('mov %d(%%rsp), %%rbp' % k.b_slot)
        k.op('lea %d(%%rbp), %%rbp' % (64 * i))
        k.op('mov %d(%%rsp), %%rsi' % k.a_slot)
        k.op('lea %d(%%rsp), %%rdi' % (64 * i))
        k.window('load')
        k.op('xor %ecx, %ecx')
        k.tiles(K, i, i + 1 == K)
    k.reduce_and_finish()
    return k


def render(kernels):
    out = []
    out.append('// Generated by tools/montkernels/gen_mont_mulx.py; do not edit.')
    out.append('// Montgomery squaring and multiplication on MULX/ADCX/ADOX: straight-line for 16 and 24 limbs,')
    out.append('// in called 8x8 tiles for 32 and 64; see the generator for the layout. Timing depends on the limb')
    out.append('// count only.')
    out.append('#include "pk/RsaMontMulx.h"')
    out.append('')
    out.append('#ifdef ORVANE_MONT_MULX_ASM')
    out.append('// clang-format off')
    out.append('__asm__(')
    out.append('    ".pushsection .text\\n"')
    for name, lines, exported in kernels:
        out.append('    ".p2align 6\\n"')
        if exported:
            out.append('    ".globl %s\\n"' % name)
            out.append('    ".hidden %s\\n"' % name)
        out.append('    ".type %s, @function\\n"' % name)
        out.append('    "%s:\\n"' % name)
        for line in lines:
            out.append('    "\\t%s\\n"' % line)
        out.append('    ".size %s, .-%s\\n"' % (name, name))
    out.append('    ".popsection\\n");')
    out.append('// clang-format on')
    out.append('#endif')
    return '\n'.join(out) + '\n'


def main():
    kernels = []
    for K in BLOCKS:
        kernels += [(k.name, k.lines, True) for k in (sqr_kernel(K), mul_kernel(K))]
    kernels += [(TILE, tile_rows(False), False), (QTILE, tile_rows(True), False), (TRI, triangle_ops(), False)]
    for K in TILED_BLOCKS:
        kernels += [(k.name, k.lines, True) for k in (tiled_sqr_kernel(K), tiled_mul_kernel(K))]
    text = render(kernels)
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
