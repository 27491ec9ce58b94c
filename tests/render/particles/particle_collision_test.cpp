// Heightfield collision over a synthetic 3 x 3 set of terrain tiles made
// through the stitched heightfield shape: the cases of a table on level
// ground, a sloped quad's diagonal, the limits and refusals, and the
// four-lane pass compared with a scalar reference written one particle at
// a time on random particles over random terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/box3.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/physics_memory.h"
#include "render/particles/particle_collision.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_test_systems.h"
#include "render/particles/particle_tiles.h"

namespace Yx {
namespace {

using Shape = YxStitchedSampledHeightFieldShape;

constexpr int32_t kTileSize = 16;  // samples per tile side, one per unit
constexpr float kGround = 5.0f;    // every tile's vertical offset

// A bordered tile of side x side samples; a height scale of 1.
template <typename F>
Shape* MakeShape(uint32_t side, F value) {
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x)
            samples[z * side + x] = uint16_t(value(x, z));
    Shape::Desc desc;
    // The resolution counts one sample more per side than the data holds. The last cell of a
    // 16-sample tile starts at sample 14 and reads up to index 16, which is that extra border
    // sample.
    desc.settings.xResolution = int(side) + 1;
    desc.settings.zResolution = int(side) + 1;
    // With 16-bit samples spread over a range of 65535, one sample step is one unit of height, so
    // a test can write its heights as plain integers.
    desc.heightRange = 65535.0f;
    desc.bordered = true;
    // The caller receives a counted reference and must give it back with RemoveReference; the
    // fixture does so in TearDown for whatever is in its shapes list.
    return Shape::Create(desc, samples.data());
}

// The entry of tile (tx, tz): sample i of the tile at grid x = 16 tx - 8 + i,
// the grid's origin at the world's.
HeightfieldTileEntry Entry(int32_t tx, int32_t tz, const Shape* shape, int32_t size = kTileSize) {
    // The entry borrows the shape without adding a reference. Tile 0 spans -8 to 8 and tile 1
    // starts at 8, so neighbouring tiles meet at a shared coordinate. The centre's y is added to
    // each sampled height, which puts a sample of 0 at kGround.
    HeightfieldTileEntry entry;
    entry.column = tx;
    entry.row = tz;
    entry.sampleSpacing = 1.0f;
    entry.firstSampleX = float(size * tx - size / 2);
    entry.firstSampleZ = float(size * tz - size / 2);
    entry.centre = vec3(float(size * tx), kGround, float(size * tz));
    entry.shape = shape;
    return entry;
}

// ---- The scalar reference, one particle at a time from the formulas.

struct RefTriangle {
    // n is the raw cross product of two edges and m the same vector at unit length. The plane and
    // edge tests use n, whose scale matches the edges, while the reflection needs m.
    vec3 n, m, edgeA, edgeB;
    float ry = 0.0f;
};

vec3 RefCross(const vec3& a, const vec3& b) {
    return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Precomputes what depends on the triangle alone. For a normal lying almost flat ry becomes 0
// instead of a huge or infinite reciprocal. Multiplying by ry later, rather than dividing by n.y,
// also matters for the result's last bits.
RefTriangle RefSetUp(const vec3& n, const vec3& edgeA, const vec3& edgeB) {
    RefTriangle t;
    t.n = n;
    t.edgeA = edgeA;
    t.edgeB = edgeB;
    t.ry = std::fabs(n.y) <= 0.0001f ? 0.0f : 1.0f / n.y;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    t.m = vec3(n.x / length, n.y / length, n.z / length);
    return t;
}

// The reflected velocity of a hit, or false.
bool RefCollide(const RefTriangle& tri, const vec3& c, const vec3& p, const vec3& v, const vec3& r, vec3* out) {
    // The test point is lifted one unit above the particle, so a particle that has already sunk a
    // little can still be matched with the surface over it.
    const vec3 q(p.x, p.y + 1.0f, p.z);
    const vec3 d = q - c;
    // t is the vertical height of the lifted point over the triangle's plane. At 0.4 below level
    // ground it is 0.6 and passes; at 1.5 below it is -0.5 and at 0.5 above it is 1.5, and both
    // fail. The negated comparison rejects a NaN as well.
    const float t = (tri.n.x * d.x + tri.n.y * d.y + tri.n.z * d.z) * tri.ry;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    // sA and sB, scaled by -ry, are the point's coordinates along the triangle's edges, seen from
    // above. In a level quad with corner c at (1, 1), the point (0.25, 0.75) gives 0.25 and 0.5 in
    // the triangle a, c, d.
    const float sA = tri.edgeA.z * d.x - tri.edgeA.x * d.z;
    const float sB = tri.edgeB.z * d.x - tri.edgeB.x * d.z;
    // Both coordinates must be at least zero and their sum at most one, with a tolerance of 0.0001
    // so that a point on a shared edge is not lost between triangles. The sum is compared after
    // multiplying by n.y squared, which avoids another division.
    if (!(-sA * tri.ry >= -0.0001f && -sB * tri.ry >= -0.0001f &&
          tri.n.y * tri.n.y + 0.0001f >= -tri.n.y * (sA + sB)))
        return false;
    // Normals of level ground point down here, so kr is positive for a falling particle and
    // negative for a rising one. Rejecting negative values keeps a particle that has just bounced
    // from being turned back into the ground. Restitution is applied per axis inside the product.
    const float kr = tri.m.x * v.x * r.x + tri.m.y * v.y * r.y + tri.m.z * v.z * r.z;
    if (!(kr >= 0.0f))
        return false;
    *out = vec3(v.x - 2.0f * kr * tri.m.x, v.y - 2.0f * kr * tri.m.y, v.z - 2.0f * kr * tri.m.z);
    return true;
}

// Splits the quad along its diagonal from a to c, and both triangles take c as their origin. The
// corners must keep one winding, since the sign of the normals decides which velocities count as
// approaching. The range is handled in whole groups of four, so its length must be a multiple of
// four.
void RefQuad(const vec3& a, const vec3& b, const vec3& c, const vec3& d, ParticleRecord* records, uint32_t first,
             uint32_t end, const vec3& r, float top) {
    const RefTriangle t1 = RefSetUp(RefCross(a - c, c - d), c - d, a - c);
    const RefTriangle t2 = RefSetUp(RefCross(b - c, c - a), b - c, c - a);
    // A group is dropped only when all four of its particles are higher than the cell's highest
    // sample. One low particle keeps the group, and the others then fail the height test on their
    // own.
    for (uint32_t g = first; g < end; g += 4) {
        bool above = true;
        for (uint32_t i = g; i < g + 4; ++i)
            above = above && records[i].position.y > top;
        if (above)
            continue;
        for (uint32_t i = g; i < g + 4; ++i) {
            // Both triangles are tested with the velocity the particle had on entering this quad.
            // If the second test used the first one's result, a particle on the diagonal would be
            // reflected twice or lose the second hit.
            const vec3 v = records[i].velocity;
            vec3 out1, out2;
            const bool hit1 = RefCollide(t1, c, records[i].position, v, r, &out1);
            if (RefCollide(t2, c, records[i].position, v, r, &out2))
                records[i].velocity = out2;
            else if (hit1)
                records[i].velocity = out1;
        }
    }
}

// Repeats the pass in plain loops: grid bounds, one box per bucket of twelve particles, then each
// two-unit cell against each bucket. Only velocities are written, so the boxes built at the start
// hold for the whole walk.
void ReferencePass(ParticleEmitter& emitter, const ParticleSystemData& system) {
    ParticleRecord* records = emitter.Particles();
    if (emitter.LiveCount() == 0 || records == nullptr || emitter.CollisionTiles() == nullptr ||
        emitter.CollisionTileSize() == 0)
        return;
    // The count is rounded up to whole groups of four and then capped: 5 becomes 8, 30 becomes 32
    // and 600 becomes 512. Up to three records past the live ones are therefore read and may be
    // written, so the buffer needs room for them.
    const uint32_t n = std::min((emitter.LiveCount() + 3u) / 4u * 4u, 512u);
    const vec3 g = emitter.CollisionOrigin();
    int32_t x0 = int32_t(std::floor(emitter.BoundsMin().x - g.x)), x1 = int32_t(std::ceil(emitter.BoundsMax().x - g.x));
    int32_t z0 = int32_t(std::floor(emitter.BoundsMin().z - g.z)), z1 = int32_t(std::ceil(emitter.BoundsMax().z - g.z));
    // The span is tested before it is snapped to even coordinates, so an allowed span of 128
    // between two odd ends can still grow to 130.
    if (std::abs(z1 - z0) > 128 || std::abs(x1 - x0) > 128)
        return;
    // Cells are two units wide and start at even coordinates, so the range grows outwards: -3 goes
    // down to -4 and up to -2. Comparing the remainder with zero works for negative values, whose
    // remainder is -1.
    const auto even = [](int32_t v, bool up) { return (v % 2 == 0) ? v : (up ? v + 1 : v - 1); };
    x0 = even(x0, false);
    z0 = even(z0, false);
    x1 = even(x1, true);
    z1 = even(z1, true);
    std::vector<Box3> boxes;
    for (uint32_t first = 0; first < n; first += 12) {
        vec3 lo = records[first].position, hi = lo;
        for (uint32_t i = first; i < std::min(n, first + 12); ++i) {
            const vec3& p = records[i].position;
            lo = vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        // Boxes are in emitter space, like the record positions. The extra unit on top covers a
        // surface up to one unit above a sunken particle, the farthest a hit can reach.
        boxes.push_back(Box3(vec3(lo.x, lo.y - 0.5f, lo.z), vec3(hi.x, hi.y + 1.0f, hi.z)));
    }
    const int32_t size = int32_t(emitter.CollisionTileSize());
    const int32_t h = size / 2;
    uint32_t cells = 0;
    // Rounds towards minus infinity, where integer division would round towards zero. For x = -10
    // and tiles of 16 the shifted value is -2, which belongs to tile -1; truncation would pick
    // tile 0.
    const auto floorDiv = [](int32_t a, int32_t b) { return int32_t(std::floor(double(a) / double(b))); };
    // Rows of z are the outer loop. The order decides which cells are reached before the budget is
    // spent, and which hit a particle on a cell border meets first.
    for (int32_t z = z0; z < z1; z += 2)
        for (int32_t x = x0; x < x1; x += 2) {
            const int32_t tz = floorDiv(z + h, size), tx = floorDiv(x + h, size);
            // The remainder is the cell's first sample within its tile. Continuing with x = -10,
            // tile -1 gives -2 + 16 = 14, so the cell covers samples 14 to 16.
            const int32_t j = z + h - size * tz, i = x + h - size * tx;
            const HeightfieldTileEntry* tile = nullptr;
            // The first entry with matching column and row wins, and one without a shape counts as
            // absent.
            for (uint32_t k = 0; k < emitter.CollisionTileCount() && tile == nullptr; ++k) {
                const HeightfieldTileEntry& e = emitter.CollisionTiles()[k];
                if (e.column == tx && e.row == tz && e.shape != nullptr)
                    tile = &e;
            }
            // The order of the conditions matters: the counter is raised only for a cell that has
            // a tile and fits in its shape. Cells that are skipped for other reasons use up none
            // of the budget.
            if (tile == nullptr || i + 2 > int32_t(tile->shape->GridWidth()) ||
                j + 2 > int32_t(tile->shape->GridHeight()) || cells++ >= kMaxCollisionCells)
                continue;
            // The eight border samples run around the cell, starting and ending beside its first
            // corner, and the middle sample comes last. The four quads below pick their corners by
            // these indices.
            static constexpr int kOffsets[9][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2},
                                                   {1, 2}, {0, 2}, {0, 1}, {1, 1}};
            vec3 p[9];
            float greatest = -3.4028235e38f;
            // The cell is found in grid units, but its corners are placed with the entry's own
            // spacing and first sample, then moved into emitter space. A spacing other than 1 thus
            // changes the geometry and not the choice of samples.
            for (int v = 0; v < 9; ++v) {
                const int si = i + kOffsets[v][0], sj = j + kOffsets[v][1];
                const float height = tile->shape->HeightAtSample(si, sj) + tile->centre.y;
                greatest = std::max(greatest, height);
                p[v] = vec3(tile->sampleSpacing * float(si) + tile->firstSampleX, height,
                            tile->sampleSpacing * float(sj) + tile->firstSampleZ) -
                       emitter.Position();
            }
            const vec3& centre = p[8];
            const float hx = std::fabs(centre.x - p[0].x), hz = std::fabs(centre.z - p[0].z);
            const float top = greatest - emitter.Position().y;
            for (uint32_t k = 0, first = 0; first < n; ++k, first += 12) {
                const Box3& b = boxes[k];
                if (!((b.min.x + hx <= centre.x && centre.x <= b.max.x - hx) ||
                      (b.min.y <= centre.y && centre.y <= b.max.y) ||
                      (b.min.z + hz <= centre.z && centre.z <= b.max.z - hz)))
                    continue;
                // The last bucket may be short, but the count and twelve are both multiples of
                // four, so groups stay whole: 32 records give buckets of 12, 12 and 8.
                const uint32_t end = std::min(n, first + 12);
                const vec3 r = system.collisionRestitution;
                // Corners are listed so that the four quads share one winding and their diagonals
                // run the same way. Each quad reads the velocities the previous one left, so
                // changing this order can change the result for particles on shared edges.
                RefQuad(p[0], p[1], centre, p[7], records, first, end, r, top);
                RefQuad(p[1], p[2], p[3], centre, records, first, end, r, top);
                RefQuad(p[4], p[5], centre, p[3], records, first, end, r, top);
                RefQuad(p[7], centre, p[5], p[6], records, first, end, r, top);
            }
        }
}

// ---- Fixture: nine level tiles at kGround around the origin.

class ParticleCollisionTest : public ::testing::Test {
protected:
    // The physics kit is started before the first shape is created. Tiles go in row by row, which
    // puts the centre tile at index 4 of both lists; the diagonal test relies on that.
    void SetUp() override {
        kitStarted = StartPhysicsKit();
        for (int32_t tz = -1; tz <= 1; ++tz)
            for (int32_t tx = -1; tx <= 1; ++tx)
                AddTile(tx, tz, MakeShape(kTileSize, [](uint32_t, uint32_t) { return 0u; }));
        system = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 100.0f);
        system->heightfieldCollision = true;
    }
    // Drops one reference per listed shape before the kit goes down, and stops the kit only if
    // StartPhysicsKit returned true. A test that replaces a listed shape must release the old one
    // itself, while one that appends leaves the release to this loop.
    void TearDown() override {
        for (Shape* shape : shapes)
            shape->RemoveReference();
        if (kitStarted)
            ShutdownPhysicsKit();
    }

    // A null shape ends this call before either list grows, so shapes and entries stay parallel by
    // index.
    void AddTile(int32_t tx, int32_t tz, Shape* shape) {
        ASSERT_NE(shape, nullptr);
        shapes.push_back(shape);
        entries.push_back(Entry(tx, tz, shape));
    }
    // The pointer leads into the vector and is lost when entries grows or is cleared. Callers here
    // use it at once and without a null check, so the tile has to exist.
    HeightfieldTileEntry* EntryOf(int32_t tx, int32_t tz) {
        for (HeightfieldTileEntry& entry : entries)
            if (entry.column == tx && entry.row == tz)
                return &entry;
        return nullptr;
    }

    // An emitter at position holding particles (world positions) with
    // velocities, its bounds fitted to them.
    std::unique_ptr<ParticleEmitter> Emitter(const std::vector<vec3>& positions, const std::vector<vec3>& velocities,
                                             const vec3& position = vec3()) {
        auto emitter = std::make_unique<ParticleEmitter>();
        emitter->InitWithSystem(ParticleEmitterHandle(), system.get(), position, quat::Identity(), 1.0f, 2, kNoEntity);
        // Four spare records leave room for the pass to round the live count up to a group of
        // four.
        EXPECT_TRUE(emitter->AllocateParticles(uint32_t(positions.size()) + 4));
        vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        // Both lists must have the same length. Records hold positions relative to the emitter
        // while the bounds are in world space. Age, rotation and key differ from record to record,
        // so records put back in the wrong order would show in a byte comparison.
        for (size_t i = 0; i < positions.size(); ++i) {
            ParticleRecord& record = emitter->Particles()[i];
            record.position = positions[i] - position;
            record.age = 0.25f + float(i);
            record.velocity = velocities[i];
            record.rotation = 0.5f * float(i);
            record.sizeX = record.sizeY = 1.0f;
            record.key = uint32_t(i);
            record.inverseLifetime = 0.5f;
            lo = vec3(std::min(lo.x, positions[i].x), std::min(lo.y, positions[i].y), std::min(lo.z, positions[i].z));
            hi = vec3(std::max(hi.x, positions[i].x), std::max(hi.y, positions[i].y), std::max(hi.z, positions[i].z));
        }
        emitter->SetLiveCount(uint32_t(positions.size()));
        emitter->SetBounds(vec4(lo, 0.0f), vec4(hi, 0.0f));
        emitter->SetCollisionContext(entries.data(), uint32_t(entries.size()), kTileSize, vec3());
        return emitter;
    }

    // With the emitter at the origin, the world and relative positions are the same. The single
    // particle fills one lane of a group, and the other three come from unused records.
    vec3 CollideOne(const vec3& position, const vec3& velocity) {
        auto emitter = Emitter({position}, {velocity});
        CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
        return emitter->Particles()[0].velocity;
    }

    bool kitStarted = false;
    std::vector<Shape*> shapes;
    std::vector<HeightfieldTileEntry> entries;
    std::unique_ptr<ParticleSystemData> system;
};

void ExpectNear(const vec3& actual, const vec3& expected, const char* name) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << name;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << name;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << name;
}

// The accepted depth runs from 0 to 1 with both ends included. The limit cases use heights that
// floats hold exactly, so t comes out as exactly 1 and 0.
TEST_F(ParticleCollisionTest, LevelGroundReflectsWhatSankByAtMostOneUnit) {
    struct Case {
        const char* name;
        float depth;  // below the ground
        vec3 velocity;
        vec3 expected;
    };
    // The rebound of 4.2 is -5 + 2 x 5 x 0.92, so the system's default vertical restitution must
    // be 0.92. The sideways speed stays, because a level normal has no x part.
    const Case cases[] = {
        {"falling 0.4 below", 0.4f, vec3(1.0f, -5.0f, 0.0f), vec3(1.0f, 4.2f, 0.0f)},
        {"falling 1 below", 1.0f, vec3(1.0f, -5.0f, 0.0f), vec3(1.0f, 4.2f, 0.0f)},
        {"rising below", 0.4f, vec3(0.0f, 3.0f, 0.0f), vec3(0.0f, 3.0f, 0.0f)},
        {"1.5 below", 1.5f, vec3(1.0f, -5.0f, 0.0f), vec3(1.0f, -5.0f, 0.0f)},
        {"0.5 above", -0.5f, vec3(1.0f, -5.0f, 0.0f), vec3(1.0f, -5.0f, 0.0f)},
        {"resting on it", 0.0f, vec3(), vec3()},
    };
    for (const Case& c : cases)
        ExpectNear(CollideOne(vec3(0.3f, kGround - c.depth, 0.7f), c.velocity), c.expected, c.name);
    // Resting: a hit with kr = 0 leaves exactly zero.
    EXPECT_EQ(CollideOne(vec3(0.3f, kGround, 0.7f), vec3()), vec3());
}

TEST_F(ParticleCollisionTest, APassRestoresTheLayoutAndWritesOnlyVelocities) {
    std::vector<vec3> positions, velocities;
    for (int i = 0; i < 30; ++i) {
        // The particles spread over many cells of the centre tile, each 0.3 below the ground, and
        // 30 of them leave the last group two short. The emitter sits away from the origin, so
        // mixing up world and relative positions would show.
        positions.push_back(vec3(-3.0f + 0.37f * float(i), kGround - 0.3f, 2.0f - 0.21f * float(i)));
        velocities.push_back(vec3(0.5f, -2.0f - float(i), 0.25f));
    }
    auto emitter = Emitter(positions, velocities, vec3(0.25f, 1.0f, -0.5f));
    std::vector<ParticleRecord> before(emitter->Particles(), emitter->Particles() + 32);
    CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
    for (uint32_t i = 0; i < 30; ++i) {
        ParticleRecord after = emitter->Particles()[i];
        EXPECT_GT(after.velocity.y, 0.0f) << i;  // every one bounced
        // Putting the old velocity back first lets one byte comparison cover every other field of
        // the record.
        after.velocity = before[i].velocity;
        EXPECT_EQ(std::memcmp(&after, &before[i], sizeof(after)), 0) << i;
    }
}

TEST_F(ParticleCollisionTest, OnADiagonalTheSecondTriangleWins) {
    // Sample (9, 8) of the centre tile raised by one: the first quad of the
    // cell at the origin has a level T1 (P0, C, P7) and a tilted T2 (P0, P1,
    // C) of normal (1, -1, -1); both meet the particle on the diagonal.
    shapes[4]->RemoveReference();
    // The entry still points at the released shape until the next statement replaces it, so no
    // pass may run in between.
    shapes[4] = MakeShape(kTileSize, [](uint32_t x, uint32_t z) { return x == 9 && z == 8 ? 1u : 0u; });
    EntryOf(0, 0)->shape = shapes[4];
    system->collisionRestitution = vec3(1.0f, 1.0f, 1.0f);
    // With full restitution, kr is 5 / sqrt(3) against the unit normal (1, -1, -1) / sqrt(3).
    // Subtracting twice that along the normal changes each component by 10/3.
    const float third = 10.0f / 3.0f;
    ExpectNear(CollideOne(vec3(0.5f, kGround - 0.5f, 0.5f), vec3(0.0f, -5.0f, 0.0f)),
               vec3(-third, -5.0f + third, third), "diagonal");
    // Off the diagonal inside T1 only: the level reflection.
    ExpectNear(CollideOne(vec3(0.25f, kGround - 0.5f, 0.75f), vec3(0.0f, -5.0f, 0.0f)), vec3(0.0f, 5.0f, 0.0f),
               "T1 only");
}

TEST_F(ParticleCollisionTest, BucketsGroupsAndTheParticleLimit) {
    // Five particles: one bucket, all collide. A group of four with three
    // above the cell still collides the fourth; four above are skipped.
    // Of 600, only the first 512 take part.
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t aboveFrom;  // particles from this index sit 3 above
        uint32_t bounced;    // the first this many bounce
    };
    // Five are padded to eight and share one bucket. In the second row the low particle keeps its
    // group in play, while the others fail the height test. In the third row the upper four form a
    // group of their own.
    const Case cases[] = {
        {"five", 5, 5, 5},
        {"three of a group above", 4, 1, 1},
        {"a group above", 8, 4, 4},
        {"600", 600, 600, 512},
    };
    for (const Case& c : cases) {
        std::vector<vec3> positions, velocities;
        for (uint32_t i = 0; i < c.count; ++i) {
            const float y = i >= c.aboveFrom ? kGround + 3.0f : kGround - 0.5f;
            // The steps modulo 7 and 11 spread the particles between 0.1 and about 1.74 on both
            // axes, inside the single cell that starts at the origin.
            positions.push_back(vec3(0.1f + 1.8f * float(i % 7) / 7.0f, y, 0.1f + 1.8f * float(i % 11) / 11.0f));
            velocities.push_back(vec3(0.0f, -1.0f, 0.0f));
        }
        auto emitter = Emitter(positions, velocities);
        CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(emitter->Particles()[i].velocity.y > 0.0f, i < c.bounced) << c.name << " " << i;
    }
}

TEST_F(ParticleCollisionTest, NothingHappensOutsideTheLimits) {
    const std::vector<vec3> positions{vec3(0.3f, kGround - 0.5f, 0.7f), vec3(0.9f, kGround - 0.5f, 1.1f)};
    const std::vector<vec3> velocities(2, vec3(0.0f, -1.0f, 0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        vec4 min, max;
    };
    // Both particles lie half a unit deep and would bounce under fitted bounds, so the replaced
    // bounds alone must stop the pass. The last two rows hold values that cannot simply be
    // converted to integers.
    const Case cases[] = {
        {"200 wide", vec4(-100.0f, 0.0f, 0.0f, 0.0f), vec4(100.0f, 10.0f, 2.0f, 0.0f)},
        {"200 deep", vec4(0.0f, 0.0f, -100.0f, 0.0f), vec4(2.0f, 10.0f, 100.0f, 0.0f)},
        {"NaN", vec4(nan, 0.0f, 0.0f, 0.0f), vec4(2.0f, 10.0f, 2.0f, 0.0f)},
        {"huge", vec4(-3e38f, 0.0f, 0.0f, 0.0f), vec4(3e38f, 10.0f, 2.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        auto emitter = Emitter(positions, velocities);
        emitter->SetBounds(c.min, c.max);
        // Four records are kept although two are live, so a write to the unused lanes of the group
        // is noticed too.
        std::vector<ParticleRecord> before(emitter->Particles(), emitter->Particles() + 4);
        CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
        EXPECT_EQ(std::memcmp(before.data(), emitter->Particles(), 4 * sizeof(ParticleRecord)), 0) << c.name;
    }

    // A ribbon emitter has no plain records: its records stay as they are.
    system->ribbon = true;
    ParticleEmitter ribbon;
    ribbon.InitWithSystem(ParticleEmitterHandle(), system.get(), vec3(), quat::Identity(), 1.0f, 2, kNoEntity);
    ASSERT_TRUE(ribbon.AllocateParticles(8));
    ASSERT_EQ(ribbon.Particles(), nullptr);
    ribbon.RibbonParticles()[0].base.position = positions[0];
    ribbon.RibbonParticles()[0].base.velocity = velocities[0];
    ribbon.SetLiveCount(1);
    // These bounds are small and valid, which leaves the missing plain records as the reason for
    // the pass to refuse.
    ribbon.SetBounds(vec4(0.0f, 0.0f, 0.0f, 0.0f), vec4(2.0f, 10.0f, 2.0f, 0.0f));
    ribbon.SetCollisionContext(entries.data(), uint32_t(entries.size()), kTileSize, vec3());
    CollideParticlesWithHeightfield(ribbon, *system, 0.0f);
    EXPECT_EQ(ribbon.RibbonParticles()[0].base.velocity, velocities[0]);
}

TEST_F(ParticleCollisionTest, MissingTilesAndBadSizesSkipTheirCells) {
    // The centre tile leaves the table: its particle keeps its velocity
    // while the one over the tile east of it bounces.
    EntryOf(0, 0)->shape = nullptr;
    // The second particle at x = 8.3 falls in the tile that begins at 8. Both share one group, so
    // skipping the first one's cell must not stop the other.
    const std::vector<vec3> positions{vec3(0.3f, kGround - 0.5f, 0.7f), vec3(8.3f, kGround - 0.5f, 0.7f)};
    const std::vector<vec3> velocities(2, vec3(0.0f, -1.0f, 0.0f));
    auto emitter = Emitter(positions, velocities);
    CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
    EXPECT_EQ(emitter->Particles()[0].velocity, velocities[0]);
    EXPECT_GT(emitter->Particles()[1].velocity.y, 0.0f);

    // A grid without a tile size does nothing and is counted.
    const ParticleCollisionCounters start = GetParticleCollisionCounters();
    auto unsized = Emitter(positions, velocities);
    unsized->SetCollisionContext(entries.data(), uint32_t(entries.size()), 0, vec3());
    CollideParticlesWithHeightfield(*unsized, *system, 0.0f);
    EXPECT_EQ(unsized->Particles()[1].velocity, velocities[1]);
    EXPECT_EQ(GetParticleCollisionCounters().zeroTileSize, start.zeroTileSize + 1);

    // A shape of 8 samples (and its border) in a grid of 16: the cell of
    // samples 8..10 is skipped and counted, those within still collide.
    shapes.push_back(MakeShape(8, [](uint32_t, uint32_t) { return 0u; }));
    EntryOf(1, 0)->shape = shapes.back();
    // In the tile starting at x = 8 the first particle's cell begins at sample 0. The second's
    // begins at 24 - 16 = 8 and would need sample 10, which the small shape does not have.
    const std::vector<vec3> small{vec3(8.3f, kGround - 0.5f, -7.3f), vec3(16.5f, kGround - 0.5f, -7.3f)};
    auto shortShape = Emitter(small, velocities);
    CollideParticlesWithHeightfield(*shortShape, *system, 0.0f);
    EXPECT_GT(GetParticleCollisionCounters().shortShapeCells, start.shortShapeCells);
    EXPECT_GT(shortShape->Particles()[0].velocity.y, 0.0f);       // samples 0..2
    EXPECT_EQ(shortShape->Particles()[1].velocity, velocities[1]);  // samples 8..10
}

TEST_F(ParticleCollisionTest, TheCellBudgetCutsTheWidestPassesShort) {
    // Tiles of 64 samples; bounds 128 wide and deep hold 4096 cells, of
    // which the first 1024 (16 rows of 64) are walked.
    entries.clear();
    for (int32_t tz = -1; tz <= 1; ++tz)
        for (int32_t tx = -1; tx <= 1; ++tx) {
            // The entries had to be cleared first, because the lookup takes the first match and
            // would find the 16-sample tile of the same column and row. The old shapes stay listed
            // for TearDown.
            shapes.push_back(MakeShape(64, [](uint32_t, uint32_t) { return 0u; }));
            entries.push_back(Entry(tx, tz, shapes.back(), 64));
        }
    // Rows start at z = -64 and are two units deep, so the second particle at -33.5 is in row 15,
    // the last one walked. The third is in row 63.
    const std::vector<vec3> positions{vec3(-63.5f, kGround - 0.5f, -63.5f), vec3(-63.5f, kGround - 0.5f, -33.5f),
                                      vec3(63.5f, kGround - 0.5f, 63.5f)};
    const std::vector<vec3> velocities(3, vec3(0.0f, -1.0f, 0.0f));
    auto emitter = Emitter(positions, velocities);
    emitter->SetCollisionContext(entries.data(), uint32_t(entries.size()), 64, vec3());
    // A span of exactly 128 is still allowed; only a larger one is refused.
    emitter->SetBounds(vec4(-64.0f, 0.0f, -64.0f, 0.0f), vec4(64.0f, 10.0f, 64.0f, 0.0f));
    const uint32_t before = GetParticleCollisionCounters().budgetPasses;
    CollideParticlesWithHeightfield(*emitter, *system, 0.0f);
    EXPECT_GT(emitter->Particles()[0].velocity.y, 0.0f);  // row 0
    EXPECT_GT(emitter->Particles()[1].velocity.y, 0.0f);  // row 15
    EXPECT_EQ(emitter->Particles()[2].velocity, velocities[2]);
    EXPECT_EQ(GetParticleCollisionCounters().budgetPasses, before + 1);
}

TEST_F(ParticleCollisionTest, TheFourLanePassEqualsTheScalarReference) {
    // Random heights on every tile, 20 emitters of 500 random particles
    // near the ground; the records must agree bit for bit.
    std::mt19937 random(181);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (Shape*& shape : shapes) {
        // Every entry holds a released pointer from here until the loop below assigns the new
        // shapes, which relies on both lists having the same order.
        shape->RemoveReference();
        shape = MakeShape(kTileSize, [&](uint32_t, uint32_t) { return uint32_t(unit(random) * 3.0f); });
    }
    for (size_t k = 0; k < entries.size(); ++k)
        entries[k].shape = shapes[k];
    // Three different factors make a mix-up of axes visible in the comparison.
    system->collisionRestitution = vec3(0.9f, 0.7f, 0.8f);
    uint32_t changed = 0;
    for (int e = 0; e < 20; ++e) {
        // Spacings of 1, 0.5 and 2 units between samples.
        for (HeightfieldTileEntry& entry : entries)
            entry.sampleSpacing = e % 3 == 0 ? 1.0f : (e % 3 == 1 ? 0.5f : 2.0f);
        // Emitter centres reach 20 units out and particles 6 more, while the tiles at spacing 1
        // end at 24. Some emitters can therefore also cover cells without a tile.
        const vec3 centre(unit(random) * 40.0f - 20.0f, 0.0f, unit(random) * 40.0f - 20.0f);
        std::vector<vec3> positions, velocities;
        for (int i = 0; i < 500; ++i) {
            positions.push_back(centre + vec3(unit(random) * 12.0f - 6.0f, kGround - 1.0f + unit(random) * 5.0f,
                                              unit(random) * 12.0f - 6.0f));
            velocities.push_back(vec3(unit(random) * 4.0f - 2.0f, unit(random) * 8.0f - 6.0f, unit(random) * 4.0f - 2.0f));
        }
        auto lanes = Emitter(positions, velocities, centre + vec3(0.3f, 0.7f, -0.2f));
        auto reference = Emitter(positions, velocities, centre + vec3(0.3f, 0.7f, -0.2f));
        CollideParticlesWithHeightfield(*lanes, *system, 0.0f);
        ReferencePass(*reference, *system);
        // Equality of bytes holds only while both versions round alike. Reordering a sum or
        // replacing a multiplication by a division in either one can break it, even where the
        // formula stays the same.
        ASSERT_EQ(std::memcmp(lanes->Particles(), reference->Particles(), 500 * sizeof(ParticleRecord)), 0) << e;
        for (int i = 0; i < 500; ++i)
            changed += lanes->Particles()[i].velocity == velocities[size_t(i)] ? 0 : 1;
    }
    // Without this check the test would also pass if neither version hit anything. The 20 emitters
    // hold 10000 particles in all.
    EXPECT_GT(changed, 500u);  // the comparison covers many hits
}

}  // namespace
}  // namespace Yx
