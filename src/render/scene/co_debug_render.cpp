/*
 * Implements the group conversion and the reflected attributes of the debug shape component. The
 * attribute accessors map simpler values onto the stored fields: a group index onto a bit mask,
 * two names onto the one type field, and colour and alpha onto one four-part vector. Building the
 * attribute list first registers the enum's value names.
 */
#include "render/scene/co_debug_render.h"

#include <bit>

#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoDebugRender, Component)

void RegisterRenderTypeEnum() {
    // The initialiser of a function-local static runs once, so repeated calls register nothing
    // twice.
    static const bool registered = [] {
        YX_REGISTER_ENUM(RT_Sphere);
        YX_REGISTER_ENUM(RT_Cylinder);
        YX_REGISTER_ENUM(RT_Box);
        YX_REGISTER_ENUM(RT_Cone);
        YX_REGISTER_ENUM(RT_DirectedCone);
        YX_REGISTER_ENUM(RT_Camera);
        YX_REGISTER_ENUM(RT_Line);
        return true;
    }();
    (void)registered;
}

int32_t CoDebugRender::GetGroup() const {
    // Counts from the low end: a mask of 0x28 (bits 3 and 5) reads as group 3. Zero is tested
    // first because countr_zero would give 32 for it.
    return groupMask != 0 ? int32_t(std::countr_zero(groupMask)) : kNoGroup;
}

bool CoDebugRender::SetGroup(int32_t group) {
    if (group < 0 || group > 31) {
        Trace::Printf(TT_Render, TL_Warning, "CoDebugRender: group %d is outside 0-31; the mask is kept", group);
        return false;
    }
    // The mask is replaced, not added to: group 5 leaves exactly 0x20. The range check above also
    // keeps the shift below the mask's 32 bits, where it would be undefined.
    groupMask = 1u << uint32_t(group);
    return true;
}

const AttributeList& CoDebugRender::GetAttributeList() {
    RegisterRenderTypeEnum();
    static AttributeListHolder holder;
    return holder.Get<CoDebugRender, Component>([](AttributeDeclarer<CoDebugRender>& d) {
        using C = CoDebugRender;
        // The setter drops SetGroup's result, so a refused index shows only in the log.
        d.Accessor<int32_t>(
            "Group", [](const C& self) { return self.GetGroup(); },
            [](C& self, const int32_t& group) { self.SetGroup(group); });
        d.Accessor<RenderType>(
            "Type", [](const C& self) { return self.type; }, [](C& self, const RenderType& type) { self.type = type; });
        d.Accessor<int32_t>(
            "TypeI", [](const C& self) { return int32_t(self.type); },
            [](C& self, const int32_t& type) { self.type = RenderType(type); });
        d.Accessor<vec3>(
            "Color", [](const C& self) { return vec3(self.color.x, self.color.y, self.color.z); },
            [](C& self, const vec3& rgb) {
                self.color.x = rgb.x;
                self.color.y = rgb.y;
                self.color.z = rgb.z;
            });
        d.Accessor<float>(
            "Alpha", [](const C& self) { return self.color.w; }, [](C& self, const float& alpha) { self.color.w = alpha; });
        d.Member("Radius", &C::radius);
        d.Member("NearZ", &C::nearZ);
        d.Member("FarZ", &C::farZ);
        d.Member("LineStart", &C::lineStart);
        d.Member("LineEnd", &C::lineEnd);
    });
}

}  // namespace Yx
