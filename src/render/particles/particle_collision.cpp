#include "render/particles/particle_collision.h"

#include <atomic>
#include <bit>
#include <cmath>

#include "core/box3.h"
#include "core/math_util.h"
#include "core/trace.h"
#include "physics/terrain/stitched_height_field.h"
#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_lanes.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_tiles.h"

namespace Yx {

namespace {

std::atomic<uint32_t> g_zeroTileSize{0};
std::atomic<uint32_t> g_shortShapeCells{0};
std::atomic<uint32_t> g_budgetPasses{0};
std::atomic<bool> g_zeroTileSizeReported{false};
std::atomic<bool> g_shortShapeReported{false};

// Sample coordinates beyond this are clamped before they become integers;
// the span test then ends the pass.
constexpr float kGridLimit = 1073741824.0f;  // 2^30
constexpr float kFloatLowest = -3.4028235e38f;
constexpr float kNormalGuard = 0.0001f;
constexpr float kInsideSlack = 0.0001f;

// floor or ceil already applied; false for NaN.
bool GridIndex(float value, int32_t* out) {
    if (std::isnan(value))
        return false;
    *out = int32_t(Clamp(value, -kGridLimit, kGridLimit));
    return true;
}

int32_t FloorDivide(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

const HeightfieldTileEntry* FindTile(const HeightfieldTileEntry* tiles, uint32_t count, int32_t column,
                                     int32_t row) {
    for (uint32_t k = 0; k < count; ++k)
        if (tiles[k].column == column && tiles[k].row == row && tiles[k].shape != nullptr)
            return &tiles[k];
    return nullptr;
}

// One downward triangle of a quad, set up once per quad and cell: the
// normal n, 1 / n.y (0 when n.y is nearly 0), the unit normal and the two
// edges whose sides give the barycentric weights.
struct Triangle {
    Lanes4 nx, ny, nz, ry;
    Lanes4 mx, my, mz;
    Lanes4 aX, aZ, bX, bZ;
    Lanes4 bound;  // n.y * n.y + slack

    Triangle() = default;
    Triangle(const vec3& n, const vec3& edgeA, const vec3& edgeB) {
        const float ryValue = std::fabs(n.y) <= kNormalGuard ? 0.0f : 1.0f / n.y;
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        nx = Lanes4::Splat(n.x);
        ny = Lanes4::Splat(n.y);
        nz = Lanes4::Splat(n.z);
        ry = Lanes4::Splat(ryValue);
        mx = Lanes4::Splat(n.x / length);
        my = Lanes4::Splat(n.y / length);
        mz = Lanes4::Splat(n.z / length);
        aX = Lanes4::Splat(edgeA.x);
        aZ = Lanes4::Splat(edgeA.z);
        bX = Lanes4::Splat(edgeB.x);
        bZ = Lanes4::Splat(edgeB.z);
        bound = Lanes4::Splat(n.y * n.y + kInsideSlack);
    }

    // Lanes that hit: the plane lies within one unit below the lifted
    // position, and the point is inside in the x-z plane.
    Lanes4 Hit(Lanes4 dx, Lanes4 dy, Lanes4 dz) const {
        const Lanes4 zero = Lanes4::Zero();
        const Lanes4 t = (nx * dx + ny * dy + nz * dz) * ry;
        const Lanes4 drop = Lanes4::GreaterEqual(t, zero) & Lanes4::LessEqual(t, Lanes4::Splat(1.0f));
        const Lanes4 sA = aZ * dx - aX * dz;
        const Lanes4 sB = bZ * dx - bX * dz;
        const Lanes4 slack = Lanes4::Splat(-kInsideSlack);
        const Lanes4 inside = Lanes4::GreaterEqual(zero - sA * ry, slack) &
                              Lanes4::GreaterEqual(zero - sB * ry, slack) &
                              Lanes4::GreaterEqual(bound, (zero - ny) * (sA + sB));
        return drop & inside;
    }

    // The reflected velocity and the lanes it applies to (a hit whose
    // weighted velocity points into the ground).
    Lanes4 Respond(Lanes4 hit, Lanes4 vx, Lanes4 vy, Lanes4 vz, const Lanes4 (&r)[3], Lanes4* ox, Lanes4* oy,
                   Lanes4* oz) const {
        const Lanes4 kr = mx * vx * r[0] + my * vy * r[1] + mz * vz * r[2];
        const Lanes4 twice = Lanes4::Splat(2.0f) * kr;
        *ox = vx - twice * mx;
        *oy = vy - twice * my;
        *oz = vz - twice * mz;
        return hit & Lanes4::GreaterEqual(kr, Lanes4::Zero());
    }
};

vec3 Cross(const vec3& a, const vec3& b) {
    return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float* Row(ParticleRecord* records, uint32_t index) { return &records[index].position.x; }

// The two triangles of a quad (a, b, c, d): T1 = a, c, d and T2 = a, b, c,
// c the corner both share.
struct QuadLanes {
    Triangle t1, t2;
    Lanes4 cx, cy, cz;

    QuadLanes() = default;
    QuadLanes(const vec3& a, const vec3& b, const vec3& c, const vec3& d)
        : t1(Cross(a - c, c - d), c - d, a - c),
          t2(Cross(b - c, c - a), b - c, c - a),
          cx(Lanes4::Splat(c.x)),
          cy(Lanes4::Splat(c.y)),
          cz(Lanes4::Splat(c.z)) {}
};

struct Response {
    Lanes4 r[3];
    explicit Response(const vec3& restitution)
        : r{Lanes4::Splat(restitution.x), Lanes4::Splat(restitution.y), Lanes4::Splat(restitution.z)} {}
};

// The x-z box within which a particle can meet one of a cell's triangles:
// the cell's own, widened by what the inside test's slack lets through
// (never narrower, so skipping outside it changes no result). A cell too
// small for the slack to be bounded has no box.
struct CellReach {
    float loX, hiX, loZ, hiZ;
    bool bounded;

    CellReach(const vec3 (&p)[9], float hx, float hz) {
        loX = hiX = p[0].x;
        loZ = hiZ = p[0].z;
        for (const vec3& v : p) {
            loX = v.x < loX ? v.x : loX;
            hiX = v.x > hiX ? v.x : hiX;
            loZ = v.z < loZ ? v.z : loZ;
            hiZ = v.z > hiZ ? v.z : hiZ;
        }
        // |n.y| of every triangle is hx * hz; barycentric weights reach
        // -0.0001 and their sum 1 + 0.0001 / n.y^2.
        const float ny = hx * hz;
        const float margin = (kInsideSlack / (ny * ny) + 0.01f) * 2.0f * (hx + hz);
        bounded = ny > 2.0f * kNormalGuard && margin < 1.0e6f;
        loX -= margin;
        hiX += margin;
        loZ -= margin;
        hiZ += margin;
    }

    // Whether no point of box can reach the cell (false when NaN is about).
    bool Misses(const Box3& box) const {
        return bounded && (box.max.x < loX || box.min.x > hiX || box.max.z < loZ || box.min.z > hiZ);
    }
    // Lanes that can reach the cell.
    Lanes4 Within(Lanes4 x, Lanes4 z) const {
        if (!bounded)
            return Lanes4::Splat(std::bit_cast<float>(~0u));  // every lane
        return Lanes4::GreaterEqual(x, Lanes4::Splat(loX)) & Lanes4::LessEqual(x, Lanes4::Splat(hiX)) &
               Lanes4::GreaterEqual(z, Lanes4::Splat(loZ)) & Lanes4::LessEqual(z, Lanes4::Splat(hiZ));
    }
};

// The group of four (transposed) records at g against quads in order, each
// from the velocity the one before left; velocities are stored once, when
// one changed.
// A cell's four quads, set up when the first group reaches the cell (most
// cells of a wide emitter meet none).
class CellQuads {
public:
    explicit CellQuads(const vec3 (&p)[9]) : m_p(p) {}
    const QuadLanes* Get() {
        if (!m_ready) {
            const vec3(&p)[9] = m_p;
            m_quads[0] = QuadLanes(p[0], p[1], p[8], p[7]);
            m_quads[1] = QuadLanes(p[1], p[2], p[3], p[8]);
            m_quads[2] = QuadLanes(p[4], p[5], p[8], p[3]);
            m_quads[3] = QuadLanes(p[7], p[8], p[5], p[6]);
            m_ready = true;
        }
        return m_quads;
    }

private:
    const vec3 (&m_p)[9];
    QuadLanes m_quads[4];
    bool m_ready = false;
};

// One quad set up by its caller.
struct SingleQuad {
    const QuadLanes* quad;
    const QuadLanes* Get() const { return quad; }
};

template <class Quads>
void CollideGroup(Quads& source, uint32_t count, ParticleRecord* records, uint32_t g, const Response& response,
                  float top, const CellReach* reach) {
    const Lanes4 x = Lanes4::Load(Row(records, g));
    const Lanes4 y = Lanes4::Load(Row(records, g + 1));
    const Lanes4 z = Lanes4::Load(Row(records, g + 2));
    if (Lanes4::Bits(Lanes4::Greater(y, Lanes4::Splat(top))) == 0xF)
        return;
    if (reach != nullptr && Lanes4::Bits(reach->Within(x, z)) == 0)
        return;
    const Lanes4 lifted = y + Lanes4::Splat(1.0f);
    const QuadLanes* quads = source.Get();
    float* v0 = &records[g].velocity.x;
    float* v1 = &records[g + 1].velocity.x;
    float* v2 = &records[g + 2].velocity.x;
    float* v3 = &records[g + 3].velocity.x;
    Lanes4 vx, vy, vz, rotation;
    bool loaded = false;
    for (uint32_t q = 0; q < count; ++q) {
        const QuadLanes& quad = quads[q];
        const Lanes4 dx = x - quad.cx, dy = lifted - quad.cy, dz = z - quad.cz;
        const Lanes4 hit1 = quad.t1.Hit(dx, dy, dz);
        const Lanes4 hit2 = quad.t2.Hit(dx, dy, dz);
        if (Lanes4::Bits(hit1 | hit2) == 0)
            continue;
        if (!loaded) {
            vx = Lanes4::Load(v0);
            vy = Lanes4::Load(v1);
            vz = Lanes4::Load(v2);
            rotation = Lanes4::Load(v3);
            Lanes4::Transpose(vx, vy, vz, rotation);
            loaded = true;
        }
        Lanes4 ax, ay, az, bx, by, bz;
        const Lanes4 use1 = quad.t1.Respond(hit1, vx, vy, vz, response.r, &ax, &ay, &az);
        const Lanes4 use2 = quad.t2.Respond(hit2, vx, vy, vz, response.r, &bx, &by, &bz);
        // Both from the velocity the quad began with; T2 wins.
        vx = Lanes4::Select(use2, bx, Lanes4::Select(use1, ax, vx));
        vy = Lanes4::Select(use2, by, Lanes4::Select(use1, ay, vy));
        vz = Lanes4::Select(use2, bz, Lanes4::Select(use1, az, vz));
    }
    if (!loaded)
        return;
    // The rotation goes back as it came.
    Lanes4::Transpose(vx, vy, vz, rotation);
    vx.Store(v0);
    vy.Store(v1);
    vz.Store(v2);
    rotation.Store(v3);
}

void TransposeGroups(ParticleRecord* records, uint32_t n) {
    for (uint32_t g = 0; g < n; g += 4) {
        Lanes4 r0 = Lanes4::Load(Row(records, g)), r1 = Lanes4::Load(Row(records, g + 1)),
               r2 = Lanes4::Load(Row(records, g + 2)), r3 = Lanes4::Load(Row(records, g + 3));
        Lanes4::Transpose(r0, r1, r2, r3);
        r0.Store(Row(records, g));
        r1.Store(Row(records, g + 1));
        r2.Store(Row(records, g + 2));
        r3.Store(Row(records, g + 3));
    }
}

}  // namespace

ParticleCollisionCounters GetParticleCollisionCounters() {
    ParticleCollisionCounters counters;
    counters.zeroTileSize = g_zeroTileSize.load(std::memory_order_relaxed);
    counters.shortShapeCells = g_shortShapeCells.load(std::memory_order_relaxed);
    counters.budgetPasses = g_budgetPasses.load(std::memory_order_relaxed);
    return counters;
}

void PrepareCollisionBuckets(Box3* boxes, ParticleRecord* records, uint32_t n) {
    for (uint32_t first = 0, k = 0; first < n; first += kCollisionBucketSize, ++k) {
        const uint32_t end = Min(n, first + kCollisionBucketSize);
        vec3 lo = records[first].position;
        vec3 hi = lo;
        for (uint32_t i = first + 1; i < end; ++i) {
            const vec3& p = records[i].position;
            lo = vec3(p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z);
            hi = vec3(p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z);
        }
        boxes[k] = Box3(vec3(lo.x, lo.y - 0.5f, lo.z), vec3(hi.x, hi.y + 1.0f, hi.z));
    }
    TransposeGroups(records, n);
}

void RestoreParticleBlocks(ParticleRecord* records, uint32_t n) { TransposeGroups(records, n); }

bool BuildHeightCell(int32_t i, HeightCell& cell, const HeightfieldTileEntry& tile, int32_t j) {
    static constexpr int32_t kOffsets[9][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2},
                                               {1, 2}, {0, 2}, {0, 1}, {1, 1}};
    const YxStitchedSampledHeightFieldShape* shape = tile.shape;
    if (shape == nullptr)
        return false;
    // A shape of another size than the grid's tiles (another terrain
    // scale, a corrupt tile) would be read past its samples and border.
    const int64_t samplesX = int64_t(shape->GridWidth()) + (shape->IsBordered() ? 1 : 0);
    const int64_t samplesZ = int64_t(shape->GridHeight()) + (shape->IsBordered() ? 1 : 0);
    if (i < 0 || j < 0 || int64_t(i) + 2 >= samplesX || int64_t(j) + 2 >= samplesZ)
        return false;
    const float scale = shape->HeightScale();
    float greatest = kFloatLowest;
    for (int v = 0; v < 9; ++v) {
        const int32_t si = i + kOffsets[v][0];
        const int32_t sj = j + kOffsets[v][1];
        const float height = float(shape->SampleValue(si, sj)) * scale + tile.centre.y;
        greatest = height > greatest ? height : greatest;
        cell.vertices[v] = vec4(tile.sampleSpacing * float(si) + tile.firstSampleX, height,
                                tile.sampleSpacing * float(sj) + tile.firstSampleZ, 0.0f);
    }
    cell.vertices[8].w = greatest;
    return true;
}

void CollideQuadWithParticles(const vec3& a, const vec3& b, ParticleRecord* records, uint32_t first, uint32_t end,
                              const vec3& restitution, float top, const vec3& c, const vec3& d) {
    const QuadLanes quad(a, b, c, d);
    SingleQuad source{&quad};
    const Response response(restitution);
    for (uint32_t g = first; g < end; g += 4)
        CollideGroup(source, 1, records, g, response, top, nullptr);
}

void CollideCellWithBuckets(const HeightCell& cell, ParticleRecord* records, const Box3* boxes, uint32_t n,
                            const vec3& emitterPosition, const vec3& restitution) {
    vec3 p[9];
    for (int v = 0; v < 9; ++v)
        p[v] = cell.vertices[v].xyz() - emitterPosition;
    const vec3& centre = p[8];
    const float hx = std::fabs(centre.x - p[0].x);
    const float hz = std::fabs(centre.z - p[0].z);
    const float top = cell.vertices[8].w - emitterPosition.y;
    // Each group meets the quads in their order, which gives what quad
    // after quad over the whole bucket gives (a particle's result depends
    // on its own velocity only).
    CellQuads quads(p);
    const Response response(restitution);
    const CellReach reach(p, hx, hz);
    for (uint32_t first = 0, k = 0; first < n; first += kCollisionBucketSize, ++k) {
        const Box3& box = boxes[k];
        // A loose test on the cell's centre, not an overlap test.
        const bool pass = (box.min.x + hx <= centre.x && centre.x <= box.max.x - hx) ||
                          (box.min.y <= centre.y && centre.y <= box.max.y) ||
                          (box.min.z + hz <= centre.z && centre.z <= box.max.z - hz);
        // Below: no particle that can reach the cell (the least y of the
        // bucket above the top skips every group of it).
        if (!pass || box.min.y > top || reach.Misses(box))
            continue;
        const uint32_t end = Min(n, first + kCollisionBucketSize);
        for (uint32_t g = first; g < end; g += 4)
            CollideGroup(quads, 4, records, g, response, top, &reach);
    }
}

void CollideParticlesWithHeightfield(ParticleEmitter& emitter, const ParticleSystemData& system, float) {
    ParticleRecord* records = emitter.Particles();
    const HeightfieldTileEntry* tiles = emitter.CollisionTiles();
    const uint32_t live = emitter.LiveCount();
    if (live == 0 || records == nullptr || tiles == nullptr)
        return;
    const int32_t size = int32_t(emitter.CollisionTileSize());
    if (size == 0) {
        // No grid, or one whose tiles are under a unit: no cell to find.
        g_zeroTileSize.fetch_add(1, std::memory_order_relaxed);
        if (!g_zeroTileSizeReported.exchange(true, std::memory_order_relaxed))
            Trace::Printf(TT_Particle, TL_Warning, "Particle collision: the terrain grid's tile size is 0; "
                                                   "particles collide with nothing");
        return;
    }
    const uint32_t n = Min((live + 3u) & ~3u, kMaxCollisionParticles);
    const vec3& origin = emitter.CollisionOrigin();
    const vec4& lo = emitter.BoundsMin();
    const vec4& hi = emitter.BoundsMax();
    int32_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    if (!GridIndex(std::floor(lo.x - origin.x), &x0) || !GridIndex(std::ceil(hi.x - origin.x), &x1) ||
        !GridIndex(std::floor(lo.z - origin.z), &z0) || !GridIndex(std::ceil(hi.z - origin.z), &z1))
        return;
    if (std::abs(int64_t(z1) - z0) > kMaxCollisionSpan || std::abs(int64_t(x1) - x0) > kMaxCollisionSpan)
        return;
    x0 -= x0 & 1;
    z0 -= z0 & 1;
    x1 += x1 & 1;
    z1 += z1 & 1;

    Box3 boxes[kCollisionBuckets];
    PrepareCollisionBuckets(boxes, records, n);
    const vec3 position = emitter.Position();
    const vec3 restitution = system.collisionRestitution;
    const uint32_t tileCount = emitter.CollisionTileCount();
    const int32_t h = size / 2;
    const HeightfieldTileEntry* tile = nullptr;
    bool looked = false;
    int32_t tileX = 0, tileZ = 0;
    uint32_t shortCells = 0;
    uint32_t cells = 0;
    for (int32_t z = z0; z < z1 && cells < kMaxCollisionCells; z += 2) {
        const int32_t tz = FloorDivide(z + h, size);
        const int32_t j = z + h - size * tz;
        for (int32_t x = x0; x < x1 && cells < kMaxCollisionCells; x += 2) {
            const int32_t tx = FloorDivide(x + h, size);
            const int32_t i = x + h - size * tx;
            if (!looked || tx != tileX || tz != tileZ) {
                tile = FindTile(tiles, tileCount, tx, tz);
                tileX = tx;
                tileZ = tz;
                looked = true;
            }
            if (tile == nullptr)
                continue;
            HeightCell cell;
            if (!BuildHeightCell(i, cell, *tile, j)) {
                ++shortCells;
                continue;
            }
            CollideCellWithBuckets(cell, records, boxes, n, position, restitution);
            if (++cells == kMaxCollisionCells && (x + 2 < x1 || z + 2 < z1))
                g_budgetPasses.fetch_add(1, std::memory_order_relaxed);
        }
    }
    RestoreParticleBlocks(records, n);
    if (shortCells != 0) {
        g_shortShapeCells.fetch_add(shortCells, std::memory_order_relaxed);
        if (!g_shortShapeReported.exchange(true, std::memory_order_relaxed))
            Trace::Printf(TT_Particle, TL_Warning,
                          "Particle collision: a terrain tile's shape holds fewer samples than the grid's tile "
                          "size %d needs; its cells are skipped",
                          int(size));
    }
}

}  // namespace Yx
