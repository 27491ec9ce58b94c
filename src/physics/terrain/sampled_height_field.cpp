/*
 * Specialises the stitched shape for a terrain tile whose samples can live in a resource. Create
 * starts it on a private copy of the samples; SetHeightfield then moves it onto the resource's
 * memory and keeps that resource acquired until another replaces it or the shape is destroyed.
 */
#include "physics/terrain/sampled_height_field.h"

#include "core/memory_tag.h"
#include "core/trace.h"
#include "platform/physkit/pk_shape_registry.h"

namespace Yx {

namespace {

// A payload without the border flag is refused because the constructor forces the border on.
// Resolution 65 would then mean 64 samples a row, while the payload holds 65.
PkShape* CreateSampled(const void* payload, size_t bytes) {
    YxStitchedSampledHeightFieldShape::Desc desc;
    Array<uint16_t> samples(kMEMTAG_Terrain);
    if (!YxStitchedSampledHeightFieldShape::ReadPayloadCopy(payload, bytes, &desc, &samples) || !desc.bordered)
        return nullptr;
    return YxSampledHeightFieldShape::Create(desc, samples.Data());
}

const PkShapeClassRegistration s_sampledClass("YxSampledHeightFieldShape", &CreateSampled, &PkReleaseShape);

}  // namespace

YxStitchedSampledHeightFieldShape::Desc YxSampledHeightFieldShape::Bordered(const Desc& desc) {
    Desc bordered = desc;
    bordered.bordered = true;
    return bordered;
}

// With null samples nothing is copied, and the subclass has to supply them before heights are
// read.
YxSampledHeightFieldShape::YxSampledHeightFieldShape(const Desc& desc, const uint16_t* samples)
    : YxStitchedSampledHeightFieldShape(Bordered(desc)) {
    if (IsValid() && samples != nullptr)
        CopySamples(samples);
}

// Pairs with the Acquire of the last SetHeightfield that succeeded.
YxSampledHeightFieldShape::~YxSampledHeightFieldShape() {
    if (m_heightfield.IsValid())
        m_heightfield.Unlock();
}

YxSampledHeightFieldShape* YxSampledHeightFieldShape::Create(const Desc& desc, const uint16_t* samples) {
    if (!CheckDesc(desc, samples))
        return nullptr;
    auto* shape = new YxSampledHeightFieldShape(desc, samples);
    if (shape != nullptr && !shape->IsValid()) {
        shape->RemoveReference();
        return nullptr;
    }
    return shape;
}

bool YxSampledHeightFieldShape::SetHeightfield(const HeightfieldRef& ref) {
    const char* name = ref.GetName();
    if (!ref.IsValid()) {
        Trace::Printf(TT_Physics, TL_Error, "Heightfield shape: a null heightfield is refused");
        return false;
    }
    const Heightfield* field = ref.Acquire();
    if (field == nullptr || field->samples == nullptr || field->side != GridWidth() || field->side < GridHeight()) {
        // The shape reads gridWidth x gridHeight samples at a row stride of
        // gridWidth: any other side would read past the samples or skew the
        // rows.
        Trace::Printf(TT_Physics, TL_Error, "Heightfield shape: '%s' refused: side %u for a tile of %u x %u samples",
                      name ? name : "?", field != nullptr ? unsigned(field->side) : 0u, GridWidth(), GridHeight());
        // Refusal also gives back the Acquire above, even when that returned null.
        ref.Unlock();
        return false;
    }
    // The new resource is already acquired here, so setting the same one again never leaves it
    // without a holder in between.
    if (m_heightfield.IsValid())
        m_heightfield.Unlock();
    m_heightfield = ref;
    UseSamples(field->samples);
    return true;
}

int YxSampledHeightFieldShape::SizeQuery(int bytesOffered) const {
    return bytesOffered < int(sizeof(*this)) ? -1 : int(sizeof(*this));
}

}  // namespace Yx
