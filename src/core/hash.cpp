/*
 * Hashes names, texts and raw bytes. The three FNV-1a loops differ in how they read bytes and find
 * the end, and all finish with HashFinalMix, so their results cannot be fed back in as a basis to
 * continue a hash; HashBlock has no final step and can be continued.
 */
#include "core/hash.h"

namespace Yx {

uint32_t HashName(const void* bytes, size_t length, uint32_t basis) {
    // Read as unsigned char (signed char may not alias other objects), then
    // taken as signed: the same sign extension as before.
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = basis;
    for (size_t i = 0; i < length; ++i) {
        // Byte 0xE9 enters as 0xFFFFFFE9 here but as 0xE9 in HashStringN; the two hashes agree for
        // bytes below 0x80.
        h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i])));
        h *= 16777619u;
    }
    return HashFinalMix(h);
}

uint32_t HashStringN(const char* text, size_t length, uint32_t basis) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t h = basis;
    for (size_t i = 0; i < length; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return HashFinalMix(h);
}

uint32_t HashString(const char* text, uint32_t basis) {
    uint32_t h = basis;
    if (text) {
        for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
            h ^= *p;
            h *= 16777619u;
        }
    }
    return HashFinalMix(h);
}

uint32_t HashBlock(uint32_t hash, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        hash = hash * 31u + p[i];
    return hash;
}

uint32_t MurmurHash2(const void* bytes, size_t length, uint32_t seed) {
    constexpr uint32_t m = kHashMultiplier;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The published algorithm takes a 32-bit length.
    uint32_t h = seed ^ static_cast<uint32_t>(length);
    for (; length >= 4; length -= 4, p += 4) {
        // Assembling the word from bytes gives the same hash on either byte order and needs no
        // alignment.
        uint32_t k = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    }
    switch (length) {
        case 3:
            h ^= static_cast<uint32_t>(p[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= static_cast<uint32_t>(p[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= p[0];
            // Reached by tails of one to three bytes; an empty tail skips this multiply.
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

}  // namespace Yx
