#include "foundation/Tea.h"

#include <atomic>
#include <bit>
#include <cstring>

// Blocks are ciphered side by side: the rounds of one block depend on each other, those of
// different blocks do not. A pass takes kGroups vectors' worth of blocks (four, eight or sixteen
// blocks to a vector, as wide as the processor allows), loads each vector pair of 8-byte blocks
// as the first words and the second words of its blocks, runs the 32 cycles over all of them
// together and stores them back. Whole blocks lying in a row go through passes where they lie;
// the blocks left over from each buffer are copied into a staging pass shared by all buffers,
// so that many short buffers (records of a schedule) cost full-width passes too. The order of
// the two steps of the buffer mode is kept across all buffers: enciphering does every buffer's
// whole blocks before any buffer's last overlapping block; deciphering the reverse.

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kCycles = 32;
constexpr size_t kGroups = 4;

uint32_t LoadWord(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

void StoreWord(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

template <void (*Cipher)(uint32_t*, const TeaKey&)>
void CipherBlock(uint8_t* pBlock, const TeaKey& key)
{
    uint32_t v[2] = {LoadWord(pBlock), LoadWord(pBlock + 4)};
    Cipher(v, key);
    StoreWord(pBlock, v[0]);
    StoreWord(pBlock + 4, v[1]);
}

using Words4 = uint32_t __attribute__((vector_size(16)));
using Words8 = uint32_t __attribute__((vector_size(32)));
using Words16 = uint32_t __attribute__((vector_size(64)));

template <class V>
constexpr size_t kLanesOf = sizeof(V) / sizeof(uint32_t);

// Two vectors of words as they lie in memory (y0 z0 y1 z1 ...) into the first words and the
// second words of their blocks, and back. The order of the blocks in the lanes does not matter
// as long as storing undoes loading; shuffling within 128-bit lanes keeps it to one instruction.
[[gnu::always_inline]] inline void Split(const Words4& a, const Words4& b, Words4& y, Words4& z)
{
    y = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    z = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}
[[gnu::always_inline]] inline void Join(const Words4& y, const Words4& z, Words4& a, Words4& b)
{
    a = __builtin_shufflevector(y, z, 0, 4, 1, 5);
    b = __builtin_shufflevector(y, z, 2, 6, 3, 7);
}
[[gnu::always_inline]] inline void Split(const Words8& a, const Words8& b, Words8& y, Words8& z)
{
    y = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
    z = __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}
[[gnu::always_inline]] inline void Join(const Words8& y, const Words8& z, Words8& a, Words8& b)
{
    a = __builtin_shufflevector(y, z, 0, 8, 1, 9, 4, 12, 5, 13);
    b = __builtin_shufflevector(y, z, 2, 10, 3, 11, 6, 14, 7, 15);
}
[[gnu::always_inline]] inline void Split(const Words16& a, const Words16& b, Words16& y, Words16& z)
{
    y = __builtin_shufflevector(a, b, 0, 2, 16, 18, 4, 6, 20, 22, 8, 10, 24, 26, 12, 14, 28, 30);
    z = __builtin_shufflevector(a, b, 1, 3, 17, 19, 5, 7, 21, 23, 9, 11, 25, 27, 13, 15, 29, 31);
}
[[gnu::always_inline]] inline void Join(const Words16& y, const Words16& z, Words16& a, Words16& b)
{
    a = __builtin_shufflevector(y, z, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
    b = __builtin_shufflevector(y, z, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
}

template <class V>
[[gnu::always_inline]] inline void LoadVector(const uint8_t* p, V& v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        for (size_t i = 0; i < kLanesOf<V>; ++i)
            v[i] = LoadWord(p + 4 * i);
    }
}

template <class V>
[[gnu::always_inline]] inline void StoreVector(uint8_t* p, const V& v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (size_t i = 0; i < kLanesOf<V>; ++i)
            StoreWord(p + 4 * i, v[i]);
    }
}

// One pass: kLanesOf<V> * kVectors whole blocks from p, each exactly as TeaEncipherBlock or
// TeaDecipherBlock would do it.
template <class V, bool kEncipher, size_t kVectors = kGroups>
[[gnu::always_inline]] inline void Pass(uint8_t* p, const TeaKey& k)
{
    constexpr size_t kBytes = 2 * sizeof(V);
    V y[kVectors], z[kVectors];
    for (size_t g = 0; g < kVectors; ++g) {
        V a, b;
        LoadVector(p + kBytes * g, a);
        LoadVector(p + kBytes * g + sizeof(V), b);
        Split(a, b, y[g], z[g]);
    }
    if constexpr (kEncipher) {
        uint32_t sum = 0;
        for (int c = 0; c < kCycles; ++c) {
            sum += kDelta;
            for (size_t g = 0; g < kVectors; ++g)
                y[g] += ((z[g] << 4) + k[0]) ^ (z[g] + sum) ^ ((z[g] >> 5) + k[1]);
            for (size_t g = 0; g < kVectors; ++g)
                z[g] += ((y[g] << 4) + k[2]) ^ (y[g] + sum) ^ ((y[g] >> 5) + k[3]);
        }
    } else {
        uint32_t sum = kDelta * kCycles;
        for (int c = 0; c < kCycles; ++c) {
            for (size_t g = 0; g < kVectors; ++g)
                z[g] -= ((y[g] << 4) + k[2]) ^ (y[g] + sum) ^ ((y[g] >> 5) + k[3]);
            for (size_t g = 0; g < kVectors; ++g)
                y[g] -= ((z[g] << 4) + k[0]) ^ (z[g] + sum) ^ ((z[g] >> 5) + k[1]);
            sum -= kDelta;
        }
    }
    for (size_t g = 0; g < kVectors; ++g) {
        V a, b;
        Join(y[g], z[g], a, b);
        StoreVector(p + kBytes * g, a);
        StoreVector(p + kBytes * g + sizeof(V), b);
    }
}

// Runs passes over whole blocks: in place where a pass's worth lies in a row, the rest through
// the staging pass, which runs once it is full and when Flush is called.
template <class V, bool kEncipher>
class CPasses {
public:
    static constexpr size_t kPassBytes = 2 * sizeof(V) * kGroups;

    explicit CPasses(const TeaKey& key) : m_key(key) {}

    // The whole blocks of nLength bytes at p (a trailing part block is not touched).
    [[gnu::always_inline]] inline void Blocks(uint8_t* p, size_t nLength)
    {
        size_t i = 0;
        for (; i + kPassBytes <= nLength; i += kPassBytes)
            Pass<V, kEncipher>(p + i, m_key);
        for (; i + 8 <= nLength; i += 8)
            Stage(p + i);
    }

    [[gnu::always_inline]] inline void Stage(uint8_t* pBlock)
    {
        std::memcpy(m_staging + 8 * m_nStaged, pBlock, 8);
        m_staged[m_nStaged++] = pBlock;
        if (m_nStaged == kPassBytes / 8)
            Flush();
    }

    // Ciphers what is staged, with as few vectors as hold it, and puts it back.
    [[gnu::always_inline]] inline void Flush()
    {
        if (m_nStaged == 0)
            return;
        static_assert(kGroups == 4);
        switch ((m_nStaged + kLanesOf<V> - 1) / kLanesOf<V>) {
        case 1:
            Pass<V, kEncipher, 1>(m_staging, m_key);
            break;
        case 2:
            Pass<V, kEncipher, 2>(m_staging, m_key);
            break;
        case 3:
            Pass<V, kEncipher, 3>(m_staging, m_key);
            break;
        default:
            Pass<V, kEncipher>(m_staging, m_key);
            break;
        }
        for (size_t i = 0; i < m_nStaged; ++i)
            std::memcpy(m_staged[i], m_staging + 8 * i, 8);
        m_nStaged = 0;
    }

private:
    const TeaKey& m_key;
    alignas(64) uint8_t m_staging[kPassBytes] = {};
    uint8_t* m_staged[kPassBytes / 8] = {};
    size_t m_nStaged = 0;
};

// The buffer mode over every buffer, with passes of V.
template <class V, bool kEncipher>
[[gnu::always_inline]] inline void CipherBuffers(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    CPasses<V, kEncipher> passes(key);
    auto wholeBlocks = [&] {
        for (const TeaSpan& b : buffers)
            if (b.nLength >= 8)
                passes.Blocks(b.p, b.nLength);
        passes.Flush();
    };
    auto lastBlocks = [&] {
        for (const TeaSpan& b : buffers)
            if (b.nLength > 8 && b.nLength % 8)
                passes.Stage(b.p + b.nLength - 8);
        passes.Flush();
    };
    if constexpr (kEncipher) {
        wholeBlocks();
        lastBlocks();
    } else {
        lastBlocks();
        wholeBlocks();
    }
}

template <bool kEncipher>
void CipherBuffers4(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    CipherBuffers<Words4, kEncipher>(buffers, key);
}

template <bool kEncipher>
[[gnu::target("avx2")]] void CipherBuffers8(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    CipherBuffers<Words8, kEncipher>(buffers, key);
}

template <bool kEncipher>
[[gnu::target("avx512f")]] void CipherBuffers16(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    CipherBuffers<Words16, kEncipher>(buffers, key);
}

unsigned WidestLanes()
{
    if (__builtin_cpu_supports("avx512f"))
        return 16;
    if (__builtin_cpu_supports("avx2"))
        return 8;
    return 4;
}

std::atomic<unsigned> g_lanes{WidestLanes()};

template <bool kEncipher>
void CipherBuffersHere(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    switch (g_lanes.load(std::memory_order_relaxed)) {
    case 16:
        CipherBuffers16<kEncipher>(buffers, key);
        break;
    case 8:
        CipherBuffers8<kEncipher>(buffers, key);
        break;
    default:
        CipherBuffers4<kEncipher>(buffers, key);
        break;
    }
}

}  // namespace

void TeaEncipher(uint32_t v[2], const TeaKey& k)
{
    uint32_t y = v[0], z = v[1], sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    v[0] = y;
    v[1] = z;
}

void TeaDecipher(uint32_t v[2], const TeaKey& k)
{
    uint32_t y = v[0], z = v[1], sum = kDelta * kCycles;
    for (int i = 0; i < kCycles; ++i) {
        z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        sum -= kDelta;
    }
    v[0] = y;
    v[1] = z;
}

void TeaEncipherBlock(uint8_t* pBlock, const TeaKey& key)
{
    CipherBlock<TeaEncipher>(pBlock, key);
}

void TeaDecipherBlock(uint8_t* pBlock, const TeaKey& key)
{
    CipherBlock<TeaDecipher>(pBlock, key);
}

void TeaEncipherBuffer(uint8_t* pBuffer, size_t nLength, const TeaKey& key)
{
    const TeaSpan buffer{pBuffer, nLength};
    CipherBuffersHere<true>({&buffer, 1}, key);
}

void TeaDecipherBuffer(uint8_t* pBuffer, size_t nLength, const TeaKey& key)
{
    const TeaSpan buffer{pBuffer, nLength};
    CipherBuffersHere<false>({&buffer, 1}, key);
}

void TeaEncipherBuffers(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    CipherBuffersHere<true>(buffers, key);
}

void TeaDecipherBuffers(std::span<const TeaSpan> buffers, const TeaKey& key)
{
    CipherBuffersHere<false>(buffers, key);
}

unsigned TeaVectorLanes()
{
    return g_lanes.load(std::memory_order_relaxed);
}

bool TeaUseVectorLanes(unsigned nLanes)
{
    if ((nLanes != 4 && nLanes != 8 && nLanes != 16) || nLanes > WidestLanes())
        return false;
    g_lanes.store(nLanes, std::memory_order_relaxed);
    return true;
}
