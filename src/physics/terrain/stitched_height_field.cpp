/*
 * Implements a collision height grid over 16-bit samples that are either copied or borrowed from
 * the caller. A bordered shape has one more row and column than its samples, and neighbouring
 * tiles supply these through stored height differences. Creation checks the description,
 * constructs the kit shape, tests IsValid and only then attaches samples. The payload functions
 * turn the shape into little-endian bytes and back into a description with samples.
 */
#include "physics/terrain/stitched_height_field.h"

#include <cmath>
#include <cstring>

#include "core/memory_tag.h"
#include "core/trace.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_shape_registry.h"

namespace Yx {

namespace {

constexpr uint32_t kBorderedFlag = 1;

// Shifts rather than copies memory, so the bytes are little-endian on any machine.
void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
// Moves the float's bits through memcpy, which keeps them exact and avoids reading a float through
// an integer pointer.
void PutF32(uint8_t* at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(at, v);
}
float GetF32(const uint8_t* at) {
    const uint32_t v = GetU32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

PkShape* CreateStitched(const void* payload, size_t bytes) {
    YxStitchedSampledHeightFieldShape::Desc desc;
    // The payload's samples are little-endian and may be unaligned: the
    // reader hands back a copy, which the shape copies again (it is small
    // next to the load).
    Array<uint16_t> samples(kMEMTAG_Terrain);
    if (!YxStitchedSampledHeightFieldShape::ReadPayloadCopy(payload, bytes, &desc, &samples))
        return nullptr;
    return YxStitchedSampledHeightFieldShape::Create(desc, samples.Data());
}

const PkShapeClassRegistration s_stitchedClass("YxStitchedSampledHeightFieldShape", &CreateStitched, &PkReleaseShape);

}  // namespace

// Replaces whatever height limits the caller put in the settings. Static, as it runs before the
// base class exists.
PkSampledHeightFieldShape::Settings YxStitchedSampledHeightFieldShape::KitSettings(const Desc& desc) {
    Settings s = desc.settings;
    // Every integer value a sample or a stitched border can take lies in
    // 0..65535, so this is the whole range the kit may be asked for.
    s.minHeight = 0.0f;
    // Uses the same rounded scale as m_heightScale, so the limit equals the height computed for
    // sample 65535 and not a value just below it.
    s.maxHeight = 65535.0f * (desc.heightRange / 65535.0f);
    return s;
}

YxStitchedSampledHeightFieldShape::YxStitchedSampledHeightFieldShape(const Desc& desc)
    : PkSampledHeightFieldShape(KitSettings(desc)),
      m_sampleCopy(kMEMTAG_Terrain),
      m_bordered(desc.bordered),
      m_heightScale(desc.heightRange / 65535.0f),
      m_lowest(desc.lowest),
      m_highest(desc.highest),
      m_borderDelta(kMEMTAG_Terrain) {
    // The grid sizes stay unset for a shape the kit refused, so callers must test IsValid before
    // attaching samples.
    if (!IsValid())
        return;
    const uint32_t border = desc.bordered ? 1 : 0;
    // A bordered resolution of 65 x 65 means a grid of 64 x 64 samples.
    m_gridWidth = uint32_t(desc.settings.xResolution) - border;
    m_gridHeight = uint32_t(desc.settings.zResolution) - border;
    // Slots 1 to gridHeight hold the x border, the next gridWidth slots the z border and the last
    // one the corner. For 64 x 64 that is 1 to 64, 65 to 128 and 129; the setters leave slot 0 at
    // zero.
    m_borderDelta.Resize(m_gridHeight + m_gridWidth + 2);
    std::memset(m_borderDelta.Data(), 0, m_borderDelta.Count() * sizeof(int32_t));
}

// Covers only what the kit cannot know: the samples and the height range. A NaN, infinite, zero or
// negative range is refused, since the height scale is derived from it.
bool YxStitchedSampledHeightFieldShape::CheckDesc(const Desc& desc, const uint16_t* samples) {
    if (samples != nullptr && std::isfinite(desc.heightRange) && desc.heightRange > 0.0f)
        return true;
    Trace::Printf(TT_Physics, TL_Error, "Heightfield shape refused: height range %g, samples %s",
                  double(desc.heightRange), samples ? "given" : "missing");
    return false;
}

YxStitchedSampledHeightFieldShape* YxStitchedSampledHeightFieldShape::Create(const Desc& desc,
                                                                             const uint16_t* samples) {
    if (!CheckDesc(desc, samples))
        return nullptr;
    auto* shape = new YxStitchedSampledHeightFieldShape(desc);
    if (shape == nullptr)
        return nullptr;
    if (!shape->IsValid()) {
        // The shape is reference counted, so dropping its first reference is what destroys it.
        shape->RemoveReference();
        return nullptr;
    }
    shape->CopySamples(samples);
    return shape;
}

// samples must hold gridWidth x gridHeight values, row after row. The caller may free them
// afterwards.
void YxStitchedSampledHeightFieldShape::CopySamples(const uint16_t* samples) {
    const uint32_t count = m_gridWidth * m_gridHeight;
    m_sampleCopy.Resize(count);
    std::memcpy(m_sampleCopy.Data(), samples, count * sizeof(uint16_t));
    m_samples = m_sampleCopy.Data();
    HeightsChanged();
}

// Borrows the memory, which must outlive its use by this shape. The pointer moves before the
// private copy is cleared, so it never refers to freed samples.
void YxStitchedSampledHeightFieldShape::UseSamples(const uint16_t* samples) {
    m_samples = samples;
    m_sampleCopy.Clear();
    HeightsChanged();
}

// Records, for each row, how far the neighbour's first column lies above or below this shape's own
// first column: 1012 against 1000 stores 12. The neighbour needs samples for all of these rows.
// Passing null forgets only the pointer; the differences stay, so the border keeps its heights
// after the neighbour is gone.
void YxStitchedSampledHeightFieldShape::SetNeighbourX(YxStitchedSampledHeightFieldShape* neighbour) {
    if (neighbour == m_neighbourX)
        return;
    m_neighbourX = neighbour;
    if (neighbour == nullptr)
        return;
    for (uint32_t z = 0; z < m_gridHeight; ++z)
        m_borderDelta[z + 1] = int32_t(neighbour->SampleValue(0, int(z))) - int32_t(SampleValue(0, int(z)));
    HeightsChanged();
}

// The same along z: one difference per column, taken between the two first rows and stored behind
// the x border.
void YxStitchedSampledHeightFieldShape::SetNeighbourZ(YxStitchedSampledHeightFieldShape* neighbour) {
    if (neighbour == m_neighbourZ)
        return;
    m_neighbourZ = neighbour;
    if (neighbour == nullptr)
        return;
    for (uint32_t x = 0; x < m_gridWidth; ++x)
        m_borderDelta[m_gridHeight + 1 + x] =
            int32_t(neighbour->SampleValue(int(x), 0)) - int32_t(SampleValue(int(x), 0));
    HeightsChanged();
}

// The diagonal neighbour supplies just the corner, so a single difference is enough.
void YxStitchedSampledHeightFieldShape::SetNeighbourXZ(YxStitchedSampledHeightFieldShape* neighbour) {
    if (neighbour == m_neighbourXZ)
        return;
    m_neighbourXZ = neighbour;
    if (neighbour == nullptr)
        return;
    m_borderDelta[m_gridHeight + m_gridWidth + 1] = int32_t(neighbour->SampleValue(0, 0)) - int32_t(SampleValue(0, 0));
    HeightsChanged();
}

// The average is rounded down to a whole sample value before scaling: 10, 11, 11 and 11 give 10.
// Scale().y is not applied.
float YxStitchedSampledHeightFieldShape::CellCentreHeight(int x, int z) const {
    // Four values of at most 65535 fit 32 bits; the shift is unsigned.
    const uint32_t sum = SampleValue(x, z) + SampleValue(x + 1, z) + SampleValue(x, z + 1) + SampleValue(x + 1, z + 1);
    return float(sum >> 2) * m_heightScale;
}

// The cell is split into two triangles along the diagonal from (1, 0) to (0, 1), and the height
// comes from the plane of the one holding (fx, fz). With corners h00 = 0, h10 = 2, h01 = 4 and h11
// = 10, the point (0.75, 0.75) has a = 6 and b = 8, so 2 - 1.5 + 6 = 6.5. On the diagonal both
// planes agree. The returned height is without Scale().y, while the normal includes it.
float YxStitchedSampledHeightFieldShape::HeightAndNormalAt(int x, int z, float fx, float fz, vec3* normal) const {
    const float h00 = HeightAtSample(x, z);
    const float h10 = HeightAtSample(x + 1, z);
    const float h01 = HeightAtSample(x, z + 1);
    const float h11 = HeightAtSample(x + 1, z + 1);
    float a;
    float b;
    float height;
    if (fx + fz > 1.0f) {
        a = h11 - h01;
        b = h11 - h10;
        height = h10 + (fx - 1.0f) * a + fz * b;
    } else {
        a = h10 - h00;
        b = h01 - h00;
        height = h00 + fx * a + fz * b;
    }
    if (normal != nullptr) {
        // a and b are height steps across one cell, so the slopes divide by
        // the sample spacing.
        const vec3& s = Scale();
        // A surface rising along x leans its normal towards negative x: a step of 2 over a spacing
        // of 2, with s.y = 1, gives (-1, 1, 0) before normalising.
        const vec3 n(-a * s.y / s.x, 1.0f, -b * s.y / s.z);
        // The y part is 1, so the length cannot be zero; the zero vector below is the answer when
        // a NaN height makes the comparison fail.
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        *normal = length > 0.0f ? vec3(n.x / length, n.y / length, n.z / length) : vec3(0.0f, 0.0f, 0.0f);
    }
    return height;
}

// Takes the steeper of the cell's two triangles, split as in HeightAndNormalAt, and turns its
// squared slope into a cosine. Steps count per cell, without sample spacing or Scale().y. With a
// height scale of 0.01 and a single step of 100 the slope is 1 and the result about 0.71. The
// squares need 64 bits: two steps of 65535 sum to about 8.6 billion.
float YxStitchedSampledHeightFieldShape::CellSlopeCosine(int x, int z) const {
    const int64_t a = SampleValue(x, z);
    const int64_t b = SampleValue(x + 1, z);
    const int64_t c = SampleValue(x, z + 1);
    const int64_t d = SampleValue(x + 1, z + 1);
    const int64_t d1 = (a - c) * (a - c) + (a - b) * (a - b);
    const int64_t d2 = (b - d) * (b - d) + (c - d) * (c - d);
    const int64_t steeper = d1 > d2 ? d1 : d2;
    return 1.0f / std::sqrt(m_heightScale * m_heightScale * float(steeper) + 1.0f);
}

int YxStitchedSampledHeightFieldShape::SizeQuery(int bytesOffered) const {
    return bytesOffered < int(sizeof(*this)) ? -1 : int(sizeof(*this));
}

bool YxStitchedSampledHeightFieldShape::WritePayload(PkArray<uint8_t>& out) const { return WritePayloadAs(out); }

// Stores the samples wherever they live, copied or borrowed, but not the neighbours or border
// differences, so a shape read back starts with a flat difference table. A bordered 65 x 65 shape
// writes 4096 samples, 8192 bytes after the header.
bool YxStitchedSampledHeightFieldShape::WritePayloadAs(PkArray<uint8_t>& out) const {
    const uint32_t count = m_gridWidth * m_gridHeight;
    if (!out.Resize(int(kPayloadHeaderBytes + count * 2)))
        return false;
    uint8_t* p = out.Data();
    const vec3& s = Scale();
    PutU32(p + 0, uint32_t(XResolution()));
    PutU32(p + 4, uint32_t(ZResolution()));
    PutF32(p + 8, s.x);
    PutF32(p + 12, s.y);
    PutF32(p + 16, s.z);
    // Multiplying back recovers the height range from the scale, since the range itself is not
    // kept.
    PutF32(p + 20, m_heightScale * 65535.0f);
    PutF32(p + 24, m_lowest);
    PutF32(p + 28, m_highest);
    PutU32(p + 32, m_bordered ? kBorderedFlag : 0);
    PutU32(p + 36, count);
    for (uint32_t i = 0; i < count; ++i) {
        p[kPayloadHeaderBytes + 2 * i] = uint8_t(m_samples[i]);
        p[kPayloadHeaderBytes + 2 * i + 1] = uint8_t(m_samples[i] >> 8);
    }
    return true;
}

// Checks the header against the byte count before any sample is read. desc is left alone when
// those checks fail, but is already filled in if the sample array cannot be sized.
bool YxStitchedSampledHeightFieldShape::ReadPayloadCopy(const void* payload, size_t bytes, Desc* desc,
                                                        Array<uint16_t>* samples) {
    const auto* p = static_cast<const uint8_t*>(payload);
    if (p == nullptr || bytes < kPayloadHeaderBytes)
        return false;
    const uint32_t xRes = GetU32(p);
    const uint32_t zRes = GetU32(p + 4);
    const uint32_t flags = GetU32(p + 32);
    const uint32_t count = GetU32(p + 36);
    const uint32_t maxRes = uint32_t(kMaxResolution);
    // The lower limit of 2 leaves at least one sample per side once the border is taken off.
    // Unknown flag bits are refused.
    if (xRes < 2 || zRes < 2 || xRes > maxRes || zRes > maxRes || (flags & ~kBorderedFlag) != 0)
        return false;
    const uint32_t border = (flags & kBorderedFlag) != 0 ? 1 : 0;
    // Computed in 64 bits so that the product cannot wrap. The size must match exactly, so
    // trailing bytes are refused as well as missing ones.
    const uint64_t expected = uint64_t(xRes - border) * (zRes - border);
    if (count != expected || bytes != kPayloadHeaderBytes + expected * 2)
        return false;
    desc->settings.xResolution = int(xRes);
    desc->settings.zResolution = int(zRes);
    desc->settings.scale = vec3(GetF32(p + 8), GetF32(p + 12), GetF32(p + 16));
    desc->heightRange = GetF32(p + 20);
    desc->lowest = GetF32(p + 24);
    desc->highest = GetF32(p + 28);
    desc->bordered = border != 0;
    if (!samples->TryResize(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        (*samples)[i] = uint16_t(p[kPayloadHeaderBytes + 2 * i] | p[kPayloadHeaderBytes + 2 * i + 1] << 8);
    // Scale and range are checked by the shape's construction.
    return true;
}

}  // namespace Yx
