/*
 * Gives the wind-swayed mesh its starting parameters and reflects them to data. Construction fills
 * params from DefaultParams, and the attribute list then exposes the block both whole and field by
 * field. Both routes end in the same params member, so no separate copy has to be kept in step.
 */
#include "render/scene/co_render_foliage.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoRenderFoliage, CoRenderMesh)

namespace {

// A field of the parameters, reflected on the component under the record's
// own name (through accessors: "Params" already describes the bytes).
template <class T, T FoliageSimParams::*Field>
T GetParam(const CoRenderFoliage& foliage) {
    return foliage.params.*Field;
}
template <class T, T FoliageSimParams::*Field>
void SetParam(CoRenderFoliage& foliage, const T& value) {
    foliage.params.*Field = value;
}
// Field is a template argument, so each attribute gets its own pair of plain functions and needs
// no stored state. T has to match the field's type exactly, or the template does not compile.
template <class T, T FoliageSimParams::*Field>
void ParamsField(AttributeDeclarer<CoRenderFoliage>& d, const char* name) {
    d.Accessor<T>(name, &GetParam<T, Field>, &SetParam<T, Field>);
}

}  // namespace

FoliageSimParams CoRenderFoliage::DefaultParams() {
    // windDirection is set here with the rest, but it gets no named attribute below.
    FoliageSimParams p;
    p.windDirection = vec3{1.0f, 0.0f, 0.0f};
    p.windResponseMag = 1.0f;
    p.branchWindResponseMag = 0.3f;
    p.windResponseFreq = vec2{0.4f, 0.9f};
    p.branchFlutter = 1.0f;
    p.leafFlutter = 1.5f;
    p.branchFreq = 0.5f;
    p.leafFreq = 1.0f;
    p.branchBendRange = vec2{-1.0f, 1.0f};
    p.leafBendRange = vec2{-0.2f, 0.0f};
    p.branchWavelength = 0.1f;
    p.leafWavelength = 1.0f;
    return p;
}

CoRenderFoliage::CoRenderFoliage() : params(DefaultParams()) {}

const AttributeList& CoRenderFoliage::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoRenderFoliage, CoRenderMesh>([](AttributeDeclarer<CoRenderFoliage>& d) {
        using F = FoliageSimParams;
        // The whole block and the named fields write the same storage, so whichever is applied
        // last decides a field's value.
        d.Member("Params", &CoRenderFoliage::params);
        ParamsField<float, &F::windResponseMag>(d, "WindResponseMag");
        ParamsField<float, &F::branchWindResponseMag>(d, "BranchWindResponseMag");
        ParamsField<vec2, &F::windResponseFreq>(d, "WindResponseFreq");
        ParamsField<float, &F::branchFlutter>(d, "BranchFlutter");
        ParamsField<float, &F::leafFlutter>(d, "LeafFlutter");
        ParamsField<float, &F::branchFreq>(d, "BranchFreq");
        ParamsField<float, &F::leafFreq>(d, "LeafFreq");
        ParamsField<vec2, &F::branchBendRange>(d, "BranchBendRange");
        ParamsField<vec2, &F::leafBendRange>(d, "LeafBendRange");
        ParamsField<float, &F::branchWavelength>(d, "BranchWavelength");
        ParamsField<float, &F::leafWavelength>(d, "LeafWavelength");
    });
}

}  // namespace Yx
