/*
 * Defines how a shake record is built, compared and exposed to reflection. GetAttributeList ties
 * the names used in text to members, and takes the defaults it sets from a default-constructed
 * record, so that the header's initialisers stay their one source. CameraShakeInstance later turns
 * the stored numbers into a strength over time and distance.
 */
#include "effects/data/camera_shake_data.h"

#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RECORD_DEFINE(CameraShakeData)

CameraShakeData::CameraShakeData(float strength, float frequency, float duration, float fadeInTime, float fadeOutTime,
                                 const vec3& movement, const vec3& rotation, const RumbleData& rumble)
    : strength(strength),
      frequency(frequency),
      duration(duration),
      fadeInTime(fadeInTime),
      fadeOutTime(fadeOutTime),
      movement(movement),
      rotation(rotation),
      controllerRumble(rumble) {}

// Floats are compared exactly, so records that both mean no shake, such as Strength -1 and 0,
// still differ. The rumble is compared member by member; a member added to either record has to be
// added here as well.
bool CameraShakeData::operator==(const CameraShakeData& other) const {
    const RumbleData& a = controllerRumble;
    const RumbleData& b = other.controllerRumble;
    return strength == other.strength && frequency == other.frequency && duration == other.duration &&
           fadeInTime == other.fadeInTime && fadeOutTime == other.fadeOutTime &&
           innerOuterRange == other.innerOuterRange && movement == other.movement && rotation == other.rotation &&
           a.duration == b.duration && a.lowFrequencyStrength == b.lowFrequencyStrength &&
           a.highFrequencyStrength == b.highFrequencyStrength && a.priority == b.priority;
}

const AttributeList& CameraShakeData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CameraShakeData, Object>([](AttributeDeclarer<CameraShakeData>& d) {
        constexpr const char* kRecord = "CameraShakeData";
        const CameraShakeData defaults;
        // One member pointer gives both the offset and the default, so the two cannot get out of
        // step: Frequency is read into frequency and defaults to 15.
        const auto number = [&](const char* name, float CameraShakeData::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<CameraShakeData>(member), name, kRecord))
                .SetDefault(Any::MakeFloat(defaults.*member));
        };
        // Declared in this order (Duration before Frequency), not in storage
        // order.
        number("Strength", &CameraShakeData::strength).SetDescription("Scales both movement and rotation");
        number("Duration", &CameraShakeData::duration)
            .SetDescription("The time the camera shake lasts includeing fade in and fade out");
        number("Frequency", &CameraShakeData::frequency).SetDescription("Number of shakes per second");
        number("FadeInTime", &CameraShakeData::fadeInTime)
            .SetDescription("How long it takes for the camera shake to fade into full strength. Included in Duration");
        // The default of 1 s is longer than the default Duration of 0.25 s: the fade then begins
        // at -0.75 s, so GetStrength starts such a shake at a quarter of its Strength and lets it
        // sink to 0.
        number("FadeOutTime", &CameraShakeData::fadeOutTime)
            .SetDescription(
                "How long it takes for the camera shake to go from full strength to no strength. "
                "Included in Duration");
        // The default (0, 0) turns the fall-off off: CameraShakeFalloff answers 1 for an outer
        // range of 0 or less.
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<CameraShakeData>(&CameraShakeData::innerOuterRange),
                                                "InnerOuterRange", kRecord))
            .SetDefault(Any::Make(defaults.innerOuterRange))
            .SetDescription(
                "Full strength and no strength distances. Strength, duration and rumble are lerped at "
                "distances between these values.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<CameraShakeData>(&CameraShakeData::movement), "Movement", kRecord))
            .SetDefault(Any::Make(defaults.movement))
            .SetDescription("Maximum movement of the camera in decimeters.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<CameraShakeData>(&CameraShakeData::rotation), "Rotation", kRecord))
            .SetDefault(Any::Make(defaults.rotation))
            .SetDescription("Maximum rotation of the camera (eulers).");
        // A nested record, so it goes through the plain Member and gets no default or finite check
        // here.
        d.Member("ControllerRumble", &CameraShakeData::controllerRumble)
            .SetDescription("RumbleData describing any gamepad rumble associated with the camera shake..");
    });
}

}  // namespace Yx
