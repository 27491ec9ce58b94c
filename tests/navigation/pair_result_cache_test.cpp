/*
 * Checks a cache that remembers a yes/no answer for a pair of points, with pair and answer packed
 * into one 64-bit key. MakeKey turns two points into a key with bit 0 clear, the caller ORs the
 * answer into that bit, Store files it, and Lookup gives back 0, 1 or -1 for a miss. Prune thins
 * the table once it is full, using the world's random generator, so the tests also pin how many
 * values it draws: one more or fewer would shift the later draws of that world.
 */
#include "navigation/pair_result_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/random_generator.h"
#include "object/entity/entity_world.h"

namespace Yx {
namespace {

// The key's fields: base cell + 4096 per axis, offset + 128 per axis.
struct KeyFields {
    int64_t base[3];
    int64_t offset[3];
};
// Unpacks from the top bit down: base x, y, z at bits 51, 38 and 25 (13 bits each), offset x, y, z
// at bits 17, 9 and 1 (8 bits each). Bit 0, the answer, is left out. The shifts must match the
// layout MakeKey uses.
KeyFields Fields(uint64_t key) {
    KeyFields f{};
    for (int axis = 0; axis < 3; ++axis) {
        f.base[axis] = int64_t((key >> (51 - 13 * axis)) & 0x1FFF) - 4096;
        f.offset[axis] = int64_t((key >> (17 - 8 * axis)) & 0xFF) - 128;
    }
    return f;
}

TEST(PairResultCache, KeysQuantiseTowardsZeroAndIgnoreTheOrderOfThePoints) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        vec3 a, b;
        bool valid;
        int64_t baseX, offsetX;
    };
    // Cells are 3 units wide, and the limits come from the field widths: 381 / 3 = 127 is held as
    // 127 + 128 = 255, the largest 8-bit value, and -12288 / 3 = -4096 is held as 0.
    const Case cases[] = {
        {{3.1f, 0, 0}, {5.9f, 0, 0}, true, 1, 0},   // one cell along x
        {{2.9f, 0, 0}, {3.1f, 0, 0}, true, 0, 1},   // neighbouring cells
        {{-2.9f, 0, 0}, {2.9f, 0, 0}, true, 0, 0},  // truncation towards zero
        {{1, 1, 1}, {2, 2, 2}, true, 0, 0},         // one cell on every axis
        {{0, 0, 0}, {400, 0, 0}, false, 0, 0},      // more than 127 cells apart
        {{0, 0, 0}, {381, 0, 0}, true, 0, 127},     // the farthest offset
        {{-12288, 0, 0}, {-12288, 0, 0}, true, -4096, 0},
        {{12288, 0, 0}, {12288, 0, 0}, false, 0, 0},  // cell 4096 is past the base range
        {{nan, 0, 0}, {0, 0, 0}, false, 0, 0},
        {{0, 0, 0}, {0, nan, 0}, false, 0, 0},
        {{inf, 0, 0}, {inf, 0, 0}, false, 0, 0},
        {{-inf, 0, 0}, {0, 0, 0}, false, 0, 0},
        {{1e30f, 0, 0}, {1e30f, 0, 0}, false, 0, 0},
        {{0, 0, -1e30f}, {0, 0, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const uint64_t key = PairResultCache::MakeKey(c.a, c.b);
        // Holds for refused pairs too: both orders must give kInvalidKey.
        EXPECT_EQ(PairResultCache::MakeKey(c.b, c.a), key) << c.a.x << " " << c.b.x;
        if (!c.valid) {
            EXPECT_EQ(key, PairResultCache::kInvalidKey) << c.a.x << " " << c.b.x;
            continue;
        }
        ASSERT_NE(key, PairResultCache::kInvalidKey) << c.a.x << " " << c.b.x;
        // Were bit 0 set here, an answer of 0 could not be told from 1.
        EXPECT_EQ(key & 1, 0u);
        const KeyFields f = Fields(key);
        EXPECT_EQ(f.base[0], c.baseX) << c.a.x << " " << c.b.x;
        EXPECT_EQ(f.offset[0], c.offsetX) << c.a.x << " " << c.b.x;
    }
    // The base is the lexicographically smaller cell: offsets along y and z
    // may be negative when x is ahead.
    const KeyFields f = Fields(PairResultCache::MakeKey({30, 30, 30}, {0, 60, 0}));
    // The cells are (10, 10, 10) and (0, 20, 0). The second has the smaller x and becomes the
    // base, so the y offset is 10 - 20 = -10.
    EXPECT_EQ(f.base[0], 0);
    EXPECT_EQ(f.base[1], 20);
    EXPECT_EQ(f.offset[0], 10);
    EXPECT_EQ(f.offset[1], -10);
    EXPECT_EQ(f.offset[2], 10);
}

TEST(PairResultCache, StoresAnswersAndIgnoresInvalidKeys) {
    PairResultCache cache;
    EXPECT_EQ(cache.SlotCount(), PairResultCache::kSlotCount);
    EXPECT_EQ(cache.MaxCount(), 7167u);
    const vec3 a(10, 0, 10);
    const vec3 b(40, 3, 10);
    EXPECT_EQ(cache.Lookup(a, b), -1);
    EXPECT_TRUE(cache.Store(PairResultCache::MakeKey(a, b) | 1));
    EXPECT_EQ(cache.Lookup(b, a), 1);
    // The same pair again replaces the answer.
    EXPECT_FALSE(cache.Store(PairResultCache::MakeKey(a, b)));
    EXPECT_EQ(cache.Lookup(a, b), 0);
    EXPECT_EQ(cache.Count(), 1u);

    // Cell 136 against cell 3 is 133 apart, so the key is kInvalidKey; Store has to refuse it even
    // with the answer bit set.
    const vec3 far(410, 0, 10);
    EXPECT_FALSE(cache.Store(PairResultCache::MakeKey(a, far) | 1));
    EXPECT_EQ(cache.Lookup(a, far), -1);
    EXPECT_EQ(cache.Count(), 1u);
}

// Fills the cache to its bound with distinct valid keys.
void Fill(PairResultCache& cache) {
    // Point a differs for each i and b never lies behind it, so the keys are distinct. The loop
    // ends on Count, not on i: after a Prune it walks the same pairs again, and those still held
    // do not raise the count.
    for (int32_t i = 0; cache.Count() < cache.MaxCount(); ++i) {
        const vec3 a(float(i % 100) * 3.0f, float(i / 100) * 3.0f, 0);
        const vec3 b = a + vec3(3.0f * float(i % 7), 0, 3.0f * float(i % 5));
        const uint64_t key = PairResultCache::MakeKey(a, b);
        ASSERT_NE(key, PairResultCache::kInvalidKey);
        cache.Store(key | uint64_t(i & 1));
    }
}

TEST(PairResultCache, PruneDrawsTwoValuesOnlyWhenFullAndNeverGrows) {
    EntityWorld world(0);
    PairResultCache cache;
    cache.Store(PairResultCache::MakeKey({0, 0, 0}, {3, 0, 0}));
    world.Random().Seed(7);
    cache.Prune(world);
    EXPECT_EQ(world.Random().GetIndex(), RandomGenerator(7).GetIndex()) << "below the bound nothing is drawn";
    EXPECT_EQ(cache.Count(), 1u);

    Fill(cache);
    ASSERT_EQ(cache.Count(), 7167u);
    EXPECT_EQ(cache.SlotCount(), PairResultCache::kSlotCount);

    world.Random().Seed(7);
    // Mirrors the draws of the world. r1 has to be taken first so that r2 is the second value,
    // which bounds the removals.
    RandomGenerator expected(7);
    const uint32_t r1 = expected.Next();
    const uint32_t r2 = expected.Next();
    cache.Prune(world);
    EXPECT_EQ(world.Random().Next(), expected.Next()) << "exactly two values drawn";
    // 7167 / 2 = 3583, so one call removes at most 3582 entries.
    const uint32_t removals = r2 % (7167 / 2);
    // The run ends early only at the end of the table.
    EXPECT_LE(7167 - cache.Count(), removals);
    EXPECT_EQ(cache.SlotCount(), PairResultCache::kSlotCount);
    (void)r1;
}

TEST(PairResultCache, TwoRunsFromTheSameSeedRemoveTheSameKeys) {
    std::vector<uint64_t> kept[2];
    for (int run = 0; run < 2; ++run) {
        EntityWorld world(0);
        world.Random().Seed(12345);
        PairResultCache cache;
        Fill(cache);
        for (int tick = 0; tick < 3; ++tick) {
            cache.Prune(world);
            Fill(cache);
            cache.Prune(world);
        }
        for (int32_t i = 0; i < 20000; ++i) {
            const vec3 a(float(i % 100) * 3.0f, float(i / 100) * 3.0f, 0);
            const vec3 b = a + vec3(3.0f * float(i % 7), 0, 3.0f * float(i % 5));
            // Moves -1, 0, 1 to 0, 1, 2 to fit the unsigned type. The 20000 pairs outnumber the
            // 7167 that fit, so misses are compared as well.
            kept[run].push_back(uint64_t(cache.Lookup(a, b) + 1));
        }
    }
    EXPECT_EQ(kept[0], kept[1]);
}

}  // namespace
}  // namespace Yx
