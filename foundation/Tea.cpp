#include "foundation/Tea.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kCycles = 32;
// Blocks are ciphered side by side: the rounds of one block depend on each other, those of
// different blocks do not, so groups of four blocks go through the rounds together, each group's
// words in the lanes of a vector, and up to kMostGroups groups at a time.
constexpr size_t kMostGroups = 4;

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

// The first or second words of four blocks, or (on processors with AVX2) of eight.
using Words = uint32_t __attribute__((vector_size(16)));
using Words8 = uint32_t __attribute__((vector_size(32)));

template <class V>
constexpr size_t kLanesOf = sizeof(V) / sizeof(uint32_t);

template <class V, size_t kGroups>
[[gnu::always_inline]] inline void LoadLanes(const uint8_t* p, V* y, V* z)
{
    for (size_t g = 0; g < kGroups; ++g)
        for (size_t i = 0; i < kLanesOf<V>; ++i) {
            y[g][i] = LoadWord(p + 8 * (kLanesOf<V> * g + i));
            z[g][i] = LoadWord(p + 8 * (kLanesOf<V> * g + i) + 4);
        }
}

template <class V, size_t kGroups>
[[gnu::always_inline]] inline void StoreLanes(uint8_t* p, const V* y, const V* z)
{
    for (size_t g = 0; g < kGroups; ++g)
        for (size_t i = 0; i < kLanesOf<V>; ++i) {
            StoreWord(p + 8 * (kLanesOf<V> * g + i), y[g][i]);
            StoreWord(p + 8 * (kLanesOf<V> * g + i) + 4, z[g][i]);
        }
}

// kLanesOf<V> * kGroups whole blocks from p, each exactly as TeaEncipherBlock would do it.
template <class V, size_t kGroups>
[[gnu::always_inline]] inline void EncipherGroups(uint8_t* p, const TeaKey& k)
{
    V y[kGroups], z[kGroups];
    LoadLanes<V, kGroups>(p, y, z);
    uint32_t sum = 0;
    for (int c = 0; c < kCycles; ++c) {
        sum += kDelta;
        for (size_t g = 0; g < kGroups; ++g)
            y[g] += ((z[g] << 4) + k[0]) ^ (z[g] + sum) ^ ((z[g] >> 5) + k[1]);
        for (size_t g = 0; g < kGroups; ++g)
            z[g] += ((y[g] << 4) + k[2]) ^ (y[g] + sum) ^ ((y[g] >> 5) + k[3]);
    }
    StoreLanes<V, kGroups>(p, y, z);
}

template <class V, size_t kGroups>
[[gnu::always_inline]] inline void DecipherGroups(uint8_t* p, const TeaKey& k)
{
    V y[kGroups], z[kGroups];
    LoadLanes<V, kGroups>(p, y, z);
    uint32_t sum = kDelta * kCycles;
    for (int c = 0; c < kCycles; ++c) {
        for (size_t g = 0; g < kGroups; ++g)
            z[g] -= ((y[g] << 4) + k[2]) ^ (y[g] + sum) ^ ((y[g] >> 5) + k[3]);
        for (size_t g = 0; g < kGroups; ++g)
            y[g] -= ((z[g] << 4) + k[0]) ^ (z[g] + sum) ^ ((z[g] >> 5) + k[1]);
        sum -= kDelta;
    }
    StoreLanes<V, kGroups>(p, y, z);
}

// The whole blocks of a buffer, in place: as many groups at a time as there are, then one by one.
template <bool kEncipher>
[[gnu::always_inline]] inline void CipherWholeBlocks(uint8_t* p, size_t nLength, const TeaKey& key)
{
    size_t i = 0;
    for (; i + 32 * kMostGroups <= nLength; i += 32 * kMostGroups)
        kEncipher ? EncipherGroups<Words, kMostGroups>(p + i, key) : DecipherGroups<Words, kMostGroups>(p + i, key);
    for (; i + 32 <= nLength; i += 32)
        kEncipher ? EncipherGroups<Words, 1>(p + i, key) : DecipherGroups<Words, 1>(p + i, key);
    for (; i + 8 <= nLength; i += 8)
        kEncipher ? CipherBlock<TeaEncipher>(p + i, key) : CipherBlock<TeaDecipher>(p + i, key);
}

// The same with eight blocks to a vector first, for processors with AVX2.
template <bool kEncipher>
[[gnu::target("avx2")]] void CipherWholeBlocksAvx2(uint8_t* p, size_t nLength, const TeaKey& key)
{
    size_t i = 0;
    for (; i + 64 * kMostGroups <= nLength; i += 64 * kMostGroups)
        kEncipher ? EncipherGroups<Words8, kMostGroups>(p + i, key) : DecipherGroups<Words8, kMostGroups>(p + i, key);
    CipherWholeBlocks<kEncipher>(p + i, nLength - i, key);
}

template <bool kEncipher>
void CipherWholeBlocksHere(uint8_t* p, size_t nLength, const TeaKey& key)
{
    static const bool kAvx2 = __builtin_cpu_supports("avx2");
    if (kAvx2)
        CipherWholeBlocksAvx2<kEncipher>(p, nLength, key);
    else
        CipherWholeBlocks<kEncipher>(p, nLength, key);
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
    if (nLength < 8)
        return;
    CipherWholeBlocksHere<true>(pBuffer, nLength, key);
    if (nLength % 8)
        TeaEncipherBlock(pBuffer + nLength - 8, key);
}

void TeaDecipherBuffer(uint8_t* pBuffer, size_t nLength, const TeaKey& key)
{
    if (nLength < 8)
        return;
    if (nLength % 8)
        TeaDecipherBlock(pBuffer + nLength - 8, key);
    CipherWholeBlocksHere<false>(pBuffer, nLength, key);
}
