// The quad instance and ribbon vertex builders: tables of cases, and both
// compared bit for bit with scalar references written one particle at a
// time from the formulas. Records and destinations are exactly as large as
// the padded count, so AddressSanitizer sees any read or write past them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/assert.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_test_systems.h"
#include "render/particles/particle_vertices.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Runs the two builders next to scalar references and compares the results bit for bit. Quads and
// Ribbon are the way in: they pad the records, call the builder, rebuild the expected output with
// RefQuad or RefRibbon from the same inputs, compare, and return the output for a test's own
// checks. A test that goes through them therefore gets the full comparison even if it ignores the
// result. The references fix the order of the float operations as well as the formulas, so a
// rearrangement that is equal on paper can break the match. An alpha under this threshold
// collapses a particle to zero size.
constexpr float kThreshold = 3.9215687e-05f;

// Rounds up to whole groups of four: 5 gives 8, and 4 stays 4.
uint32_t Padded(uint32_t count) { return (count + 3u) / 4u * 4u; }

// ---- Shared by both references.

struct Shading {
    float r, g, b, alpha, incandescence, user;
};

Shading RefShading(const ParticleSystemData& s, const float* randoms, uint32_t key, float t) {
    // The fourth power is the square of the square. Writing it as t3 * t could round differently
    // and change the last bit.
    const float t2 = t * t, t3 = t2 * t, t4 = t2 * t2;
    const auto at = [&](const AttributeCurve& curve, uint32_t k) {
        // The low seven bits of the key choose a start in the table and k a fixed offset from it,
        // so the highest index is 127 + 3 = 130. The three colours use the same k and so move
        // together.
        return AttributeCurve::EvaluateFitted(curve.Fitted(), t, t2, t3, t4, randoms[(key & 127u) + k]);
    };
    return {at(s.colorR, 2), at(s.colorG, 2), at(s.colorB, 2), at(s.alpha, 0), at(s.incandescence, 3), at(s.user, 1)};
}

// The near fade of a size over a clip w.
float RefFade(const ParticleSystemData& s, float size, float w) {
    // With an empty range this is 1 / 0, infinity. A size above the bound then gives infinity
    // minus infinity, a NaN that passes through both clamps below, and the callers turn it into
    // alpha 0. A size at or below the bound returns 1 before that.
    const float kInv = 1.0f / (s.nearCullRange.y - s.nearCullRange.x);
    const float kFar = kInv * s.nearCullRange.y;
    float pc = size * (1.0f / w) * 0.707106f;
    // The operand order decides what a NaN becomes: the comparison fails and the result is 1, the
    // largest size. This is the case of size 0 over w = 0, where 0 * infinity is NaN.
    pc = pc < 1.0f ? pc : 1.0f;
    pc = pc > 0.0f ? pc : 0.0f;
    // A size exactly on the near bound is still unfaded.
    if (!(pc > s.nearCullRange.x))
        return 1.0f;
    // Falls linearly from 1 at the near bound to 0 at the far one. For a range of 0.5 to 0.9 and a
    // size of 0.7, it is 2.25 - 2.5 * 0.7 = 0.5.
    float fade = kFar - kInv * pc;
    fade = 1.0f < fade ? 1.0f : fade;
    return 0.0f > fade ? 0.0f : fade;
}

// Only the fourth component of the transform is needed. The caller adds the origin and the
// translation once into w0, so the position passed here stays relative to the origin.
float ClipW(const float* m, float x, float y, float z, float w0) { return x * m[3] + y * m[7] + z * m[11] + w0; }

ParticleInstance RefQuad(const vec4& origin, float opacity, const ParticleSystemData& s, const ParticleRecord& r,
                         const float* randoms, const float* m) {
    const float w0 = origin.x * m[3] + origin.y * m[7] + origin.z * m[11] + m[15];
    const float t = r.age * r.inverseLifetime;
    const float product = r.sizeX * r.sizeY;
    // The larger of the two extents, where sizeY is a factor on sizeX: sizes 2 and 0.5 give 2,
    // while 2 and 1.5 give 3.
    const float reach = r.sizeX > product ? r.sizeX : product;
    const float a = opacity * RefFade(s, reach, ClipW(m, r.position.x, r.position.y, r.position.z, w0));
    const Shading c = RefShading(s, randoms, r.key, t);
    const float alpha = std::isnan(a) ? 0.0f : a * c.alpha;
    // An alpha equal to the threshold stays visible, and a negative one collapses. Only the two
    // sizes are zeroed; the alpha and the other fields keep their values.
    const bool collapsed = alpha < kThreshold;
    return {r.position, t, collapsed ? 0.0f : r.sizeX, collapsed ? 0.0f : r.sizeY, c.incandescence, c.user,
            r.velocity, r.rotation, c.r, c.g, c.b, alpha};
}

std::vector<RibbonVertex> RefRibbon(const vec3& origin, const ParticleSystemData& s,
                                    const std::vector<RibbonParticleRecord>& records, const float* randoms,
                                    uint32_t count, float opacity, const float* m, float* total) {
    std::vector<RibbonVertex> out;
    const float w0 = origin.x * m[3] + origin.y * m[7] + origin.z * m[11] + m[15];
    const bool view = s.techniqueProperties.ribbonOrientation == ShaderVars::RIBBONORIENTATION_View;
    // The tail is limited to the particle count, then to at least 0.01 so that the division below
    // never sees zero.
    float length = s.ribbonTailLength < float(count) ? s.ribbonTailLength : float(count);
    length = length > 0.01f ? length : 0.01f;
    const float u = 1.0f / length;
    // Particle i ends up with taper (count - (i + 1)) / length. For five particles and a tail of 2
    // that is 2, 1.5, 1, 0.5 and 0, so fading starts at index 3.
    float counter = u * float(count);
    // The first particle is its own predecessor, which gives it a distance of 0 and, outside the
    // view orientation, a zero direction.
    vec3 predecessor = origin + records[0].base.position;
    float carried = 0.0f;
    const auto world = [&](uint32_t i) { return origin + records[i].base.position; };
    const auto absolute = [](const vec3& v) { return vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); };
    for (uint32_t group = 0; group < Padded(count) / 4; ++group) {
        // The sum restarts with each group of four; the distance reached so far crosses over in
        // carried.
        vec3 sum;
        float last = 0.0f;
        vec3 previous = predecessor;
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t i = group * 4 + j;
            const ParticleRecord& r = records[i].base;
            const vec3 p = world(i);
            const float t = r.age * r.inverseLifetime;
            const float taper = counter - float(j + 1) * u;
            // Clamped to the last real particle, so the padding never looks past it.
            vec3 successor = world(std::min(i + 1, count - 1));
            // Only the fourth particle of a group gets this small addition, so a particle's
            // direction in the view orientation depends on its place in the group as well as on
            // its neighbours.
            if (j == 3)
                successor = successor + absolute(p - previous) * 3.9215687e-05f;
            const vec3 direction = view ? previous - successor : previous - p;
            sum = sum + absolute(previous - p);
            // This is the length of the summed absolute steps, not the sum of their lengths: steps
            // of (3, 0, 0) and (0, 4, 0) give 5, not 7.
            const float d = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
            // Shortens the distance late in life: at t = 0.5 the value is 1.006 and is capped to
            // 1, at t = 0.9 it is about 0.31, and at t = 1 it is 0.
            float factor = 1.15f - 1.15f * (t * t * t);
            factor = factor < 1.0f ? factor : 1.0f;
            const float distance = carried + factor * d;
            const float a = opacity * RefFade(s, r.sizeX, ClipW(m, r.position.x, r.position.y, r.position.z, w0));
            const Shading c = RefShading(s, randoms, r.key, t);
            const float alpha = std::isnan(a) ? 0.0f : a * c.alpha * (taper < 1.0f ? taper : 1.0f);
            // The width narrows more slowly than the alpha: a taper of 0.2 keeps 0.8 of the width.
            // At taper 0 the alpha is 0 as well, so the width drops straight to 0 in the line
            // below.
            const float narrowed = taper + 0.6f < 1.0f ? taper + 0.6f : 1.0f;
            const float width = alpha < kThreshold ? 0.0f : r.sizeX * narrowed;
            const RibbonVertex v{p,       t,   direction,           distance,     width, c.incandescence,
                                 c.user,  0.0f, records[i].axis,    r.rotation,   c.r,   c.g,
                                 c.b,     alpha};
            // Each particle gives two neighbouring vertices, one for each side of the ribbon, told
            // apart by the sign of the width.
            RibbonVertex flipped = v;
            flipped.width = -width;
            out.push_back(v);
            out.push_back(flipped);
            previous = p;
            last = distance;
        }
        predecessor = previous;
        carried = last;
        // The counter moves by whole groups, with j counted inside the group. Subtracting u once
        // per particle could round differently.
        counter = counter - 4.0f * u;
    }
    *total = carried;
    return out;
}

// ---- Fixtures.

// Entry k of the table: a spread of values in [-1, 1).
std::vector<float> Randoms() {
    // Covers the highest index used, 130. Since 37 and 136 share no factor, the entries are all
    // different, and reading a wrong one changes the result.
    std::vector<float> randoms(136);
    for (size_t k = 0; k < randoms.size(); ++k)
        randoms[k] = float(int(k * 37 % 136) - 68) / 68.0f;
    return randoms;
}

// A curve of three segments with spreads, breaks at 0.3 and 0.7.
void SetRandomCurve(AttributeCurve& curve, std::mt19937& random) {
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    FittedCurve fitted;
    fitted.Reset();
    for (int p = 0; p <= FittedCurve::kDegree; ++p)
        for (int s = 0; s < FittedCurve::kSegments; ++s) {
            fitted.SetCoefficient(p, s, value(random));
            fitted.SetSpread(p, s, value(random) * 0.25f);
        }
    fitted.SetBreak(0, 0.3f);
    fitted.SetBreak(1, 0.7f);
    curve.SetFitted(fitted);
}

// w = 10 + x / 2 + z / 4: particles far enough to fade only when large.
std::vector<float> Matrix() {
    std::vector<float> m(16, 0.0f);
    m[3] = 0.5f;
    m[11] = 0.25f;
    m[15] = 10.0f;
    return m;
}

// The same w for any position, so the projected size depends on the particle's size alone.
std::vector<float> FlatMatrix(float w) {
    std::vector<float> m(16, 0.0f);
    m[15] = w;
    return m;
}

ParticleRecord Record(const vec3& position, float age, float sizeX, float sizeY, uint32_t key) {
    ParticleRecord r{};
    r.position = position;
    r.age = age;
    r.velocity = vec3(0.5f, -1.0f, 2.0f);
    r.rotation = 0.75f;
    r.sizeX = sizeX;
    r.sizeY = sizeY;
    r.key = key;
    // Makes the normalised age t equal to the age a test passes in.
    r.inverseLifetime = 1.0f;
    return r;
}

// count records padded as the snapshot pads them.
template <class R>
std::vector<R> PaddedRecords(std::vector<R> records) {
    // The list must not be empty. Repeating the last record means that padding a ribbon adds steps
    // of length zero.
    const R last = records.back();
    records.resize(Padded(uint32_t(records.size())), last);
    return records;
}

std::unique_ptr<ParticleSystemData> ShadedSystem() {
    // The constants set below differ from one another, so two swapped output fields would show.
    auto system = test::MakeSystem(kDURATION_Infinite, 10.0f, 1.0f, 100.0f);
    test::SetConstant(system->alpha, 1.0f);
    test::SetConstant(system->colorR, 0.25f);
    test::SetConstant(system->colorG, 0.5f);
    test::SetConstant(system->colorB, 0.75f);
    test::SetConstant(system->incandescence, 2.0f);
    test::SetConstant(system->user, 3.0f);
    return system;
}

// Stricter than ==: it tells +0 from -0, and accepts a NaN only against the same bits.
bool SameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// ---- Quads.

std::vector<ParticleInstance> Quads(const ParticleSystemData& system, std::vector<ParticleRecord> records,
                                    float opacity, const std::vector<float>& matrix, const vec4& origin = vec4()) {
    const uint32_t count = uint32_t(records.size());
    records = PaddedRecords(std::move(records));
    const std::vector<float> randoms = Randoms();
    std::vector<ParticleInstance> out(records.size());
    // A recognisable fill, so a record the builder skipped fails the comparison instead of
    // happening to look right.
    std::memset(static_cast<void*>(out.data()), 0xAB, out.size() * sizeof(ParticleInstance));
    // The builder answers with the real count although it writes the padded one.
    EXPECT_EQ(BuildQuadInstances(&origin, &opacity, system, records.data(), randoms.data(), count, matrix.data(),
                                 out.data(), uint32_t(out.size())),
              count);
    for (size_t i = 0; i < records.size(); ++i) {
        const ParticleInstance expected = RefQuad(origin, opacity, system, records[i], randoms.data(), matrix.data());
        EXPECT_TRUE(SameBits(&out[i], &expected, sizeof(expected))) << "record " << i;
    }
    return out;
}

TEST(ParticleQuadInstances, FadeCollapseAndCurves) {
    const float below = std::nextafter(kThreshold, 0.0f);
    // The cases sit on the edges of the fade. At the near bound the size is not above it and stays
    // whole; at the far bound the fade is down to 0. A negative size projects below zero, is
    // clamped to 0 and does not fade at all.
    struct Case {
        const char* name;
        float opacity;
        vec2 nearRange;
        float sizeX;
        float alphaCurve;
        bool visible;
    };
    // Sizes 1 over w = 1 project to 0.707106.
    const Case cases[] = {
        {"opacity 0", 0.0f, vec2(0.9f, 1.0f), 1.0f, 1.0f, false},
        {"at the near bound", 1.0f, vec2(0.707106f, 0.9f), 1.0f, 1.0f, true},
        {"at the far bound", 1.0f, vec2(0.5f, 0.707106f), 1.0f, 1.0f, false},
        {"negative size", 1.0f, vec2(0.4f, 0.6f), -1.0f, 1.0f, true},
        {"empty range above", 1.0f, vec2(0.5f, 0.5f), 1.0f, 1.0f, false},
        {"empty range below", 1.0f, vec2(0.5f, 0.5f), 0.5f, 1.0f, true},
        {"alpha at the threshold", 1.0f, vec2(0.9f, 1.0f), 1.0f, kThreshold, true},
        {"alpha below it", 1.0f, vec2(0.9f, 1.0f), 1.0f, below, false},
        {"negative alpha", 1.0f, vec2(0.9f, 1.0f), 1.0f, -1.0f, false},
    };
    for (const Case& c : cases) {
        auto system = ShadedSystem();
        system->nearCullRange = c.nearRange;
        test::SetConstant(system->alpha, c.alphaCurve);
        const std::vector<ParticleInstance> out =
            Quads(*system, {Record(vec3(1.0f, 2.0f, 3.0f), 0.5f, c.sizeX, 1.0f, 7)}, c.opacity, FlatMatrix(1.0f));
        const ParticleInstance& q = out[0];
        EXPECT_EQ(q.sizeX != 0.0f, c.visible) << c.name;
        EXPECT_EQ(q.sizeY != 0.0f, c.visible) << c.name;
        if (!c.visible && c.alphaCurve > 0.0f) {
            EXPECT_LT(q.alpha, kThreshold) << c.name;
        }
        // Everything else is written whatever the alpha.
        EXPECT_EQ(q.position, vec3(1.0f, 2.0f, 3.0f)) << c.name;
        EXPECT_EQ(q.velocity, vec3(0.5f, -1.0f, 2.0f)) << c.name;
        EXPECT_EQ(q.rotation, 0.75f) << c.name;
        EXPECT_EQ(q.colorB, 0.75f) << c.name;
        EXPECT_EQ(q.user, 3.0f) << c.name;
    }
}

TEST(ParticleQuadInstances, ABreakPointTakesTheLowerSegmentAndColoursShareTheirRandom) {
    auto system = ShadedSystem();
    for (AttributeCurve* curve : {&system->colorR, &system->colorG, &system->colorB}) {
        FittedCurve fitted;
        fitted.Reset();
        fitted.SetBreak(0, 0.5f);
        fitted.SetCoefficient(0, 0, 1.0f);
        fitted.SetCoefficient(0, 1, 2.0f);
        // Both later segments get the same value, so the result past the first break does not
        // depend on where the second one lies.
        fitted.SetCoefficient(0, 2, 2.0f);
        fitted.SetSpread(0, 0, 1.0f);
        curve->SetFitted(fitted);
    }
    const std::vector<ParticleInstance> out =
        Quads(*system,
              {Record(vec3(), 0.5f, 1.0f, 1.0f, 3), Record(vec3(), std::nextafter(0.5f, 1.0f), 1.0f, 1.0f, 3),
               Record(vec3(), 0.5f, 1.0f, 1.0f, 3 + 128)},
              1.0f, Matrix());
    // Key 3 plus the colour offset 2 reads entry 5: 5 * 37 % 136 = 49, and (49 - 68) / 68 is about
    // -0.279. Only the lower segment has a spread, so only it shows this value.
    const float spread = Randoms()[3 + 2];
    EXPECT_EQ(out[0].colorR, 1.0f + spread);
    EXPECT_EQ(out[1].colorR, 2.0f);
    EXPECT_EQ(out[0].colorG, out[0].colorR);
    EXPECT_EQ(out[0].colorB, out[0].colorR);
    // Sixteen bytes cover the three colours and the alpha behind them. Key 131 masks to 3, the key
    // of the first record.
    EXPECT_TRUE(SameBits(&out[2].colorR, &out[0].colorR, 16));  // keys equal in their low seven bits
}

TEST(ParticleQuadInstances, ACountWritesItsPaddedRecordsAndEqualsTheReference) {
    std::mt19937 random(114);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto system = ShadedSystem();
    for (AttributeCurve* curve : {&system->colorR, &system->colorG, &system->colorB, &system->alpha,
                                  &system->incandescence, &system->user})
        SetRandomCurve(*curve, random);
    // One full group, counts that leave a partial group, and counts long enough to need several
    // batches.
    for (uint32_t count : {1u, 4u, 5u, 70u, 1000u}) {
        std::vector<ParticleRecord> records;
        for (uint32_t i = 0; i < count; ++i)
            records.push_back(Record(vec3(unit(random) * 40.0f - 20.0f, unit(random) * 10.0f, unit(random) * 40.0f - 20.0f),
                                     unit(random) * 1.2f, unit(random) * 8.0f, unit(random) * 2.0f, uint32_t(random())));
        // Every padded record is written (none keeps the 0xAB fill).
        const std::vector<ParticleInstance> out = Quads(*system, records, 0.8f, Matrix(), vec4(3.0f, 1.0f, -2.0f, 0.5f));
        EXPECT_EQ(out.size(), Padded(count));
        for (const ParticleInstance& q : out)
            EXPECT_NE(std::bit_cast<uint32_t>(q.alpha), 0xABABABABu);
    }
}

TEST(ParticleQuadInstances, ClipWOfZeroOrNaNLeavesNoNaNSizeInAVisibleRecord) {
    auto system = ShadedSystem();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float w : {0.0f, -0.0f, nan}) {
        for (float size : {0.0f, 1.0f, -1.0f}) {
            const ParticleInstance q =
                Quads(*system, {Record(vec3(), 0.5f, size, 1.0f, 0)}, 1.0f, FlatMatrix(w))[0];
            // Written as a negation so that a NaN alpha counts as visible and is checked too.
            if (!(q.alpha < kThreshold)) {
                EXPECT_FALSE(std::isnan(q.sizeX)) << w << " " << size;
                EXPECT_FALSE(std::isnan(q.sizeY)) << w << " " << size;
            }
        }
    }
}

TEST(ParticleVertexBuilders, BatchesAndShortDestinations) {
    // Batches of 16, 1 and 1 groups for 70; one group at a time below 8.
    std::vector<uint32_t> batches;
    // The step is evaluated after the body, so back() already has the batch just added. The
    // offsets are 0, 64 and 68, and 72 ends the loop.
    for (uint32_t done = 0; done < 70; done += 4 * batches.back())
        batches.push_back(ParticleBatchGroups(70, done));
    EXPECT_EQ(batches, (std::vector<uint32_t>{16, 1, 1}));
    EXPECT_EQ(ParticleBatchGroups(5, 0), 1u);
    EXPECT_EQ(ParticleBatchGroups(1000, 0), 16u);

    // A destination shorter than the padded count: an assert, nothing
    // written, 0 answered.
    auto system = ShadedSystem();
    const std::vector<ParticleRecord> records = PaddedRecords(std::vector<ParticleRecord>(5, Record(vec3(), 0.5f, 1.0f, 1.0f, 0)));
    const std::vector<RibbonParticleRecord> ribbons(8, RibbonParticleRecord{});
    const std::vector<float> randoms = Randoms(), matrix = Matrix();
    const vec4 origin;
    const vec3 ribbonOrigin;
    const float opacity = 1.0f;
    // One short in both cases: five particles pad to 8 instances, or to 16 vertices.
    std::vector<ParticleInstance> quads(7);
    std::vector<RibbonVertex> vertices(15);
    std::memset(static_cast<void*>(quads.data()), 0, quads.size() * sizeof(ParticleInstance));
    std::memset(static_cast<void*>(vertices.data()), 0, vertices.size() * sizeof(RibbonVertex));
    // Has to exist before the two calls so that it catches their asserts. In a build without
    // asserts the calls must still answer 0, only the count differs.
    test::AssertCapture capture;
    EXPECT_EQ(BuildQuadInstances(&origin, &opacity, *system, records.data(), randoms.data(), 5, matrix.data(),
                                 quads.data(), 7),
              0u);
    EXPECT_EQ(BuildRibbonVertices(&ribbonOrigin, *system, ribbons.data(), randoms.data(), 5, &opacity, matrix.data(),
                                  vertices.data(), nullptr, 15),
              0u);
    EXPECT_EQ(capture.Count(), YX_ASSERTS_ENABLED ? 2 : 0);
    EXPECT_EQ(quads[0].alpha, 0.0f);
    EXPECT_EQ(vertices[0].alpha, 0.0f);
}

// ---- Ribbons.

RibbonParticleRecord RibbonRecord(const vec3& position, float age, float sizeX, uint32_t key) {
    RibbonParticleRecord r{};
    r.base = Record(position, age, sizeX, 1.0f, key);
    r.axis = vec3(0.0f, 1.0f, 0.0f);
    return r;
}

struct RibbonRun {
    std::vector<RibbonVertex> vertices;
    float total = 0.0f;
};

RibbonRun Ribbon(const ParticleSystemData& system, std::vector<RibbonParticleRecord> records, float opacity,
                 const std::vector<float>& matrix, const vec3& origin = vec3()) {
    const uint32_t count = uint32_t(records.size());
    records = PaddedRecords(std::move(records));
    const std::vector<float> randoms = Randoms();
    RibbonRun run;
    run.vertices.resize(2 * records.size());
    // A fill that a finished run replaces in all four lanes with one and the same total, which the
    // check below requires.
    vec4 total(-1.0f, -1.0f, -1.0f, -1.0f);
    EXPECT_EQ(BuildRibbonVertices(&origin, system, records.data(), randoms.data(), count, &opacity, matrix.data(),
                                  run.vertices.data(), &total, uint32_t(run.vertices.size())),
              count);
    run.total = total.x;
    EXPECT_EQ(total, vec4(total.x, total.x, total.x, total.x));
    float referenceTotal = 0.0f;
    const std::vector<RibbonVertex> expected =
        RefRibbon(origin, system, records, randoms.data(), count, opacity, matrix.data(), &referenceTotal);
    EXPECT_EQ(std::bit_cast<uint32_t>(run.total), std::bit_cast<uint32_t>(referenceTotal));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(SameBits(&run.vertices[i], &expected[i], sizeof(RibbonVertex))) << "vertex " << i;
    return run;
}

std::vector<RibbonParticleRecord> Line(uint32_t count) {
    std::vector<RibbonParticleRecord> records;
    for (uint32_t i = 0; i < count; ++i)
        records.push_back(RibbonRecord(vec3(float(i), 0.5f * float(i % 3), 0.0f), 0.1f, 0.5f, i));
    return records;
}

TEST(ParticleRibbonVertices, TheTailFadesAndPaddingIsPinched) {
    struct Case {
        const char* name;
        uint32_t count;
        float tail;
        // A tail of 9 is cut to the count of 5, so the tapers are 0.8, 0.6, 0.4, 0.2 and 0 and
        // even the first is faded. Tails of 0.01 and 0 both end at 0.01, where only the last
        // particle is below 1.
        uint32_t firstFaded;  // particles from here have alpha below 1
    };
    const Case cases[] = {
        {"default tail", 5, 2.0f, 3},
        {"tail above the count", 5, 9.0f, 0},
        {"tail 0.01", 5, 0.01f, 4},
        {"tail 0", 6, 0.0f, 5},
        {"70", 70, 2.0f, 68},
    };
    for (const Case& c : cases) {
        auto system = ShadedSystem();
        system->ribbonTailLength = c.tail;
        const RibbonRun run = Ribbon(*system, Line(c.count), 1.0f, FlatMatrix(100.0f));
        EXPECT_EQ(run.vertices.size(), 2 * Padded(c.count)) << c.name;
        for (uint32_t i = 0; i < Padded(c.count); ++i) {
            const RibbonVertex& v = run.vertices[2 * i];
            if (i + 1 >= c.count) {
                // The last particle and the padding: no width, no alpha.
                EXPECT_EQ(v.width, 0.0f) << c.name << " " << i;
                // A tolerance and not zero, because the taper comes from repeated subtraction and
                // can leave a rounding remainder.
                EXPECT_LE(v.alpha, 1e-6f) << c.name << " " << i;
            } else {
                EXPECT_EQ(v.alpha < 1.0f, i >= c.firstFaded) << c.name << " " << i;
                EXPECT_GT(v.width, 0.0f) << c.name << " " << i;
            }
        }
        // Padding adds no distance: the total is the last particle's.
        EXPECT_EQ(run.total, run.vertices[2 * (c.count - 1)].distance) << c.name;
        EXPECT_EQ(run.vertices.back().distance, run.total) << c.name;
    }
}

TEST(ParticleRibbonVertices, TheFirstParticleAndTheOrientations) {
    for (auto orientation : {ShaderVars::RIBBONORIENTATION_EmitterUp, ShaderVars::RIBBONORIENTATION_View}) {
        auto system = ShadedSystem();
        system->techniqueProperties.ribbonOrientation = orientation;
        const RibbonRun run = Ribbon(*system, Line(6), 1.0f, FlatMatrix(100.0f), vec3(10.0f, 0.0f, 0.0f));
        const RibbonVertex& first = run.vertices[0];
        EXPECT_EQ(first.distance, 0.0f);
        EXPECT_EQ(first.position, vec3(10.0f, 0.0f, 0.0f));
        // Vertex 2 belongs to particle 1, since each particle takes two vertices. With itself as
        // predecessor, the first particle's view direction is its own position minus the next one.
        const vec3 expected = orientation == ShaderVars::RIBBONORIENTATION_View ? first.position - run.vertices[2].position
                                                                                 : vec3();
        EXPECT_EQ(first.direction, expected);
        // Distances grow along the line.
        EXPECT_GT(run.vertices[2].distance, 0.0f);
        // Vertices 6 and 8 are particles 3 and 4, on either side of a group boundary, so this
        // fails if the distance is not carried over.
        EXPECT_GT(run.vertices[8].distance, run.vertices[6].distance);
    }
}

TEST(ParticleRibbonVertices, APairDiffersOnlyInTheWidthsSignBit) {
    auto system = ShadedSystem();
    const RibbonRun run = Ribbon(*system, Line(7), 1.0f, FlatMatrix(100.0f));
    bool sawZero = false;
    for (size_t i = 0; i < run.vertices.size(); i += 2) {
        uint32_t a[20], b[20];
        std::memcpy(a, &run.vertices[i], sizeof(a));
        std::memcpy(b, &run.vertices[i + 1], sizeof(b));
        // The vertex is twenty 32-bit words. Position, t, direction and distance fill words 0 to
        // 7, so the width is word 8, and the mask is its sign bit.
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(a[k] ^ b[k], k == 8 ? 0x80000000u : 0u) << i << " " << k;
        sawZero = sawZero || run.vertices[i].width == 0.0f;
    }
    EXPECT_TRUE(sawZero);  // +0 and -0 too
}

TEST(ParticleRibbonVertices, RandomRibbonsEqualTheReference) {
    std::mt19937 random(117);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto orientation : {ShaderVars::RIBBONORIENTATION_EmitterUp, ShaderVars::RIBBONORIENTATION_View}) {
        auto system = ShadedSystem();
        system->techniqueProperties.ribbonOrientation = orientation;
        system->ribbonTailLength = 7.5f;
        // Wide enough to catch particles before, inside and past the fade: at w = 12, a size of 2
        // projects to about 0.118, inside the range, and a size of 6 to about 0.35, past it.
        system->nearCullRange = vec2(0.05f, 0.2f);
        for (AttributeCurve* curve : {&system->colorR, &system->colorG, &system->colorB, &system->alpha,
                                      &system->incandescence, &system->user})
            SetRandomCurve(*curve, random);
        for (uint32_t count : {2u, 5u, 70u, 333u}) {
            std::vector<RibbonParticleRecord> records;
            for (uint32_t i = 0; i < count; ++i) {
                records.push_back(RibbonRecord(vec3(unit(random) * 30.0f - 15.0f, unit(random) * 5.0f,
                                                    unit(random) * 30.0f - 15.0f),
                                               unit(random) * 1.2f, unit(random) * 6.0f, uint32_t(random())));
                // The axis is not normalised, and the reference copies it through as it is, so the
                // builder must too.
                records.back().axis = vec3(unit(random), unit(random), unit(random));
                records.back().base.rotation = unit(random) * 6.0f;
            }
            // The result is dropped because the comparison with the reference happens inside the
            // call.
            Ribbon(*system, records, 0.9f, Matrix(), vec3(2.0f, -1.0f, 4.0f));
        }
    }
}

}  // namespace
}  // namespace Yx
