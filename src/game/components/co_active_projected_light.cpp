/*
 * Fades a projected light by linear interpolation over accumulated tick time. The reflected
 * attributes supply the end values, duration and growth rate, and each tick looks up the sibling
 * light afresh and writes to it directly. Time runs on even while there is no light, so one added
 * late joins the fade part way through.
 */
#include "game/components/co_active_projected_light.h"

#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/scene/co_light.h"

namespace Yx {

YX_RTTI_DEFINE(CoActiveProjectedLight, Component)

namespace {

// Non-finite numbers would reach the light's colour, brightness and
// diameter: the attributes refuse them and keep their defaults.
template <class T>
void LightMember(AttributeDeclarer<CoActiveProjectedLight>& d, const char* name, T CoActiveProjectedLight::*member,
                 const T& value, const char* help) {
    d.Add(new FiniteAttribute<T>(MemberOffset<CoActiveProjectedLight>(member), name, "CoActiveProjectedLight"))
        .SetDefault(Any::Make(value))
        .SetDescription(help);
}

}  // namespace

const AttributeList& CoActiveProjectedLight::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoActiveProjectedLight, Component>([](AttributeDeclarer<CoActiveProjectedLight>& d) {
        using C = CoActiveProjectedLight;
        const vec3 black(0.0f, 0.0f, 0.0f);
        LightMember(d, "ChangeDuration", &C::changeDuration, 1.0f, "If set, the duration of controls.");
        LightMember(d, "ScaleRate", &C::scaleRate, -1.0f, "If set, the light will scale at this rate.");
        LightMember(d, "BrightnessInitial", &C::brightnessInitial, 1.0f, "Initial brightness.");
        LightMember(d, "BrightnessFinal", &C::brightnessFinal, 1.0f, "Final brightness.");
        LightMember(d, "ColorInitial", &C::colorInitial, black,
                    "Initial color of light if ColorChangeDuration is set.");
        LightMember(d, "ColorFinal", &C::colorFinal, black, "Final color of light if ColorChangeDuration is set.");
    });
}

void CoActiveProjectedLight::Tick(float dt) {
    m_elapsed += dt;
    float t = m_elapsed / changeDuration;
    if (t > 1.0f)
        t = 1.0f;
    // A zero or negative duration fails here whatever the division gave, and so does the tick that
    // reaches the end. With a duration of 1 and ticks of 0.4, t runs 0.4, 0.8, then 1, and the
    // last values written are those for 0.8.
    if (!(changeDuration > 0.0f && t < 1.0f))
        return;
    CoProjectedLight* light = GetEntity() != nullptr ? GetEntity()->GetComponent<CoProjectedLight>() : nullptr;
    if (light == nullptr)
        return;
    // Growth adds to the light's present diameter, while colour and brightness below are
    // overwritten from t. A rate of 2 with a tick of 0.05 adds 0.1.
    if (scaleRate > 0.0f)
        light->SetDiameter(light->Diameter() + scaleRate * dt);
    light->currentColor = colorInitial * (1.0f - t) + colorFinal * t;
    light->brightness = brightnessInitial + (brightnessFinal - brightnessInitial) * t;
}

}  // namespace Yx
