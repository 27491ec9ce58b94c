// Hash functions of the engine: the FNV-1a name hash with its final mix,
// MurmurHash2, the running byte hash of the sync trace, and the integer,
// 64-bit and pointer mixes of the hash table.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

// The FNV-1a offset basis every caller starts from.
inline constexpr uint32_t kHashBasis = 0x811C9DC5u;
// The multiplier of the integer mixes (and of MurmurHash2).
inline constexpr uint32_t kHashMultiplier = 0x5BD1E995u;

// The final mix applied after FNV-1a: h*=0x2001, h^=h>>7, h*=9, h^=h>>17, h*=33.
constexpr uint32_t HashFinalMix(uint32_t h) {
    h *= 0x2001u;
    h ^= h >> 7;
    h *= 9u;
    h ^= h >> 17;
    h *= 33u;
    return h;
}

// FNV-1a over length bytes taken as signed characters (each sign-extended
// before the xor), then the final mix. The hash of every Name.
uint32_t HashName(const void* bytes, size_t length, uint32_t basis = kHashBasis);

// The same over a zero-terminated text whose bytes are taken unsigned. The
// hash of text keys. Null hashes like the empty text.
uint32_t HashString(const char* text, uint32_t basis = kHashBasis);
// The same over length bytes of a text that need not be terminated. (Its own
// name: an overload would collide with the basis argument above.)
uint32_t HashStringN(const char* text, size_t length, uint32_t basis = kHashBasis);

// The published 32-bit MurmurHash2 (bytes read little-endian).
uint32_t MurmurHash2(const void* bytes, size_t length, uint32_t seed);

// The sync trace's running byte hash: continues hash over length bytes in
// memory order, h = h * 31 + byte, bytes unsigned, modulo 2^32. Poses,
// transforms and navigation graphs hash their raw bytes with it, so peers
// compare state without formatting it.
uint32_t HashBlock(uint32_t hash, const void* bytes, size_t length);
// The 16-byte case: one vec4 or quaternion.
inline uint32_t HashBlock16(uint32_t hash, const void* bytes) { return HashBlock(hash, bytes, 16); }

// 32-bit integer key: k*=0x5BD1E995, then k^(k>>24).
constexpr uint32_t HashInt(uint32_t k) {
    k *= kHashMultiplier;
    return k ^ (k >> 24);
}

// Two 32-bit words (a Pair<int>, a 64-bit key): k = (x*m)^(z*m), then k^(k>>24).
constexpr uint32_t HashInt2(uint32_t x, uint32_t z) {
    const uint32_t k = (x * kHashMultiplier) ^ (z * kHashMultiplier);
    return k ^ (k >> 24);
}

// 64-bit key: both words mixed.
constexpr uint32_t HashInt64(uint64_t k) { return HashInt2(static_cast<uint32_t>(k), static_cast<uint32_t>(k >> 32)); }

// Pointer key: the low four bits carry no information for our allocations,
// and the high half is folded in so that 64-bit addresses still spread.
// Addresses differ from run to run: a table keyed by pointers must never
// decide the order of anything the simulation computes.
inline uint32_t HashPointer(const void* p) {
    const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 4;
    return HashInt(static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32));
}

}  // namespace Yx
