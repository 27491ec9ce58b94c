/*
 * Describes camera settings, and the springs and ideal values inside them, as attribute lists, so
 * that records can be read from text or from compiled data, and registers the settings as a text
 * record resource. Float values pass through attributes that refuse non-finite input and, where
 * marked as spring constants, negative input; a refused value leaves the field as it was. Both
 * read paths apply the same rule. Defaults of the single settings come from a default-constructed
 * object, so the constructor and the member initialisers decide them. Registration runs from a
 * static at the end, before main.
 */
#include "game/player/camera_settings.h"

#include <cmath>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Serves both as the record name in warnings and as the name the resource type is registered
// under, so a change here reaches further than the log.
constexpr const char* kSettingsRecord = "CameraSettings";
// This name and the next are handed to the number attributes as their record name, which the
// spring warning prints in front of the field.
constexpr const char* kSpringRecord = "CameraSpring";
constexpr const char* kIdealRecord = "IdealSpherical";
// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredSettingsSize = 380;

// Only reports. Keeping the old value is the caller's work: KeepIfNegative puts it back, and
// CameraArrayAttribute::Store skips the write.
void ReportNegativeSpringConstant(const char* record, const char* field) {
    Trace::Printf(TT_Camera, TL_Warning, "%s: %s is a negative spring constant; the value is refused and the default kept",
                  record, field);
}

// A float that must be finite and, for a spring constant, not negative
// (2 sqrt(k) of a negative k is NaN).
class CameraNumberAttribute : public FiniteAttribute<float> {
public:
    CameraNumberAttribute(size_t offset, const char* name, const char* record, bool springConstant)
        : FiniteAttribute<float>(offset, name, record), m_springConstant(springConstant) {}

    // The base class writes straight into the member, so the old value has to be saved before the
    // call to be there for restoring. A refused negative does not change the result: ok still
    // tells only how the base's read went.
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        const float before = *Member(object);
        const bool ok = FiniteAttribute<float>::ReadText(stream, object);
        KeepIfNegative(object, before);
        return ok;
    }
    // The same save and restore as in ReadText. The size used is returned unchanged even when the
    // value is refused, because the bytes were consumed all the same and the caller needs the true
    // count to find what follows.
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        const float before = *Member(object);
        const uint32_t used = FiniteAttribute<float>::ApplyCompiled(object, data, size, records);
        KeepIfNegative(object, before);
        return used;
    }
    // Overridden so that the clone is made from this class, with its spring flag. A clone made as
    // the plain base would accept negative spring constants.
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

private:
    void KeepIfNegative(void* object, float before) const {
        // Zero passes, since its square root is fine. NaN would also pass this comparison, so this
        // test relies on the base having refused it already. With 100 in the field and -4 in the
        // data, the base stores -4, and then the warning is logged and 100 is put back.
        if (m_springConstant && *Member(object) < 0.0f) {
            ReportNegativeSpringConstant(RecordName(), CStr());
            *Member(object) = before;
        }
    }

    // When false, the class behaves like its base, and negative values are stored.
    bool m_springConstant;
};

// Two overloads, so that Store can make the same call for either element type. Using
// CameraArrayAttribute with another type needs a further overload here.
bool IsCameraValueFinite(float value) { return std::isfinite(value); }
bool IsCameraValueFinite(const vec3& value) { return finite_detail::IsFinite(value); }

// A fixed array of floats or vectors (per target) whose elements data can
// make neither non-finite nor, for spring constants, negative: a refused
// element keeps what it held. The other elements of the same list are
// stored.
template <class T>
class CameraArrayAttribute : public ArrayAttribute<T> {
public:
    CameraArrayAttribute(size_t offset, uint32_t count, const char* name, const std::type_info* indexEnum,
                         bool springConstant)
        : ArrayAttribute<T>(offset, count, name, indexEnum), m_springConstant(springConstant) {}

    bool ReadText(TextInputDataStream& stream, void* object) const override {
        // Reading goes into a copy that starts with the present elements. The object itself
        // changes only in Store, after the checks, and an element the read leaves alone is written
        // back with the value it had.
        Array<T> values = this->Get(object);
        const bool ok = attribute_text::ReadFixed(stream, values.Data(), this->Count(), this->IndexEnum());
        // Store runs even when the read failed, so whatever valid elements were in the copy by
        // then still reach the object; the caller learns of the failure from ok.
        Store(object, values);
        return ok;
    }
    // Follows ReadText, with the compiled form as the source: fill a copy, then let Store check
    // each element. The size used is passed on whatever Store refuses.
    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        Array<T> values = this->Get(object);
        const uint32_t used = attribute_text::ApplyFixed(values.Data(), this->Count(), data, size, records);
        Store(object, values);
        return used;
    }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

private:
    // Checks and copies element by element, so one bad element does not cost the others. A spring
    // array holding 20, 20, 20 that is given 100, -5, NaN ends as 100, 20, 20, with one warning
    // for the -5 and one for the NaN.
    void Store(void* object, const Array<T>& values) const {
        T* elements = this->Elements(object);
        for (uint32_t i = 0; i < this->Count(); ++i) {
            // The finite test has to stand on its own: NaN < 0 is false, so the spring test below
            // would let NaN through.
            if (!IsCameraValueFinite(values[i])) {
                finite_detail::ReportRefused(kSettingsRecord, this->CStr());
                continue;
            }
            // Must be if constexpr, so that the comparison with 0.0f is not compiled for vectors.
            // It also means that the spring flag has no effect on vector arrays.
            if constexpr (std::is_same_v<T, float>) {
                if (m_springConstant && values[i] < 0.0f) {
                    ReportNegativeSpringConstant(kSettingsRecord, this->CStr());
                    continue;
                }
            }
            elements[i] = values[i];
        }
    }

    // Read only for float elements; see Store.
    bool m_springConstant;
};

// Adds one checked float with its default. The attribute is returned by reference so that the
// caller can chain SetDescription onto it. springConstant is false unless asked for, so a new
// spring field must pass true to have negative values refused.
template <class C>
Attribute& AddCameraNumber(AttributeDeclarer<C>& d, const char* record, const char* name, float C::*member,
                           float value, bool springConstant = false) {
    return d.Add(new CameraNumberAttribute(MemberOffset<C>(member), name, record, springConstant))
        .SetDefault(Any::MakeFloat(value));
}

// N is deduced from the member's declaration, so the count follows the array when its size
// changes. The elements are indexed by CameraTargetType. No default is set on the attribute here,
// unlike in AddCameraNumber.
template <class T, size_t N>
Attribute& AddCameraArray(AttributeDeclarer<CameraSettings>& d, const char* name, T (CameraSettings::*member)[N],
                          bool springConstant = false) {
    return d.Add(new CameraArrayAttribute<T>(MemberOffset<CameraSettings>(member), uint32_t(N), name,
                                             &typeid(CameraTargetType), springConstant));
}

}  // namespace

YX_RECORD_DEFINE(CameraSpring)
YX_RECORD_DEFINE(IdealSpherical)
YX_RTTI_DEFINE_TYPE_(TransientIdealSpherical, &IdealSpherical::StaticType(), nullptr)
YX_RECORD_DEFINE(CameraSettings)

const AttributeList& CameraSpring::GetAttributeList() {
    // A function-local static is constructed at the first call, so the list can be asked for
    // during static initialisation, whatever order the source files are initialised in. The other
    // lists here use the same pattern.
    static AttributeListHolder holder;
    return holder.Get<CameraSpring, Object>([](AttributeDeclarer<CameraSpring>& d) {
        d.Member("Enabled", &CameraSpring::enabled).SetDefault(Any::Make(true));
        // Marked as a spring constant, so a negative strength is refused. The default is a literal
        // and not read from a constructed object as in CameraSettings::GetAttributeList, so it
        // does not follow a change to the member's initialiser.
        AddCameraNumber(d, kSpringRecord, "Strength", &CameraSpring::strength, 100.0f, true);
    });
}

const AttributeList& IdealSpherical::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<IdealSpherical, Object>([](AttributeDeclarer<IdealSpherical>& d) {
        d.Member("Enabled", &IdealSpherical::enabled).SetDefault(Any::Make(false));
        // Not marked as a spring constant, because an ideal may be negative: the CameraSettings
        // constructor uses -10 for the altitude.
        AddCameraNumber(d, kIdealRecord, "Ideal", &IdealSpherical::ideal, 0.0f);
        AddCameraNumber(d, kIdealRecord, "Speed", &IdealSpherical::speed, 0.25f);
    });
}

// The parent's three attributes and none of its own.
const AttributeList& TransientIdealSpherical::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TransientIdealSpherical, IdealSpherical>([](AttributeDeclarer<TransientIdealSpherical>&) {});
}

// Sets only what differs per axis from a plain IdealSpherical; all other members keep their
// initialisers. Radius and altitude are switched on with an ideal and a speed.
CameraSettings::CameraSettings() {
    naturalIdealSettings[kCAMAXIS_Radius].enabled = true;
    naturalIdealSettings[kCAMAXIS_Radius].ideal = 5.0f;
    naturalIdealSettings[kCAMAXIS_Radius].speed = 1.0f;
    // Azimuth gets a speed only. Its enabled flag and ideal are left as IdealSpherical initialises
    // them.
    naturalIdealSettings[kCAMAXIS_Azimuth].speed = 0.1f;
    naturalIdealSettings[kCAMAXIS_Altitude].enabled = true;
    naturalIdealSettings[kCAMAXIS_Altitude].ideal = -10.0f;
    naturalIdealSettings[kCAMAXIS_Altitude].speed = 0.2f;
}

const AttributeList& CameraSettings::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CameraSettings, Object>([](AttributeDeclarer<CameraSettings>& d) {
        // One constructed object supplies the defaults of the single settings below, so they
        // cannot drift from the constructor. It lives only while this builder runs, and the helper
        // lambdas capture it by reference, so they must not be kept beyond it.
        const CameraSettings defaults;
        using S = CameraSettings;
        // The explicit return type matters: a deduced one would drop the reference, and
        // SetDescription would then be applied to a copy and not to the attribute in the list. The
        // same goes for the three helpers below.
        const auto number = [&](const char* name, float S::*member, bool springConstant = false) -> Attribute& {
            return AddCameraNumber(d, kSettingsRecord, name, member, defaults.*member, springConstant);
        };
        // For settings made of two floats, which AddCameraNumber cannot take; FiniteAttribute does
        // the checking.
        const auto range = [&](const char* name, Range<float> S::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<Range<float>>(MemberOffset<S>(member), name, kSettingsRecord))
                .SetDefault(Any::Make(defaults.*member));
        };
        // A bool has no value to refuse, so the plain member attribute is enough.
        const auto flag = [&](const char* name, bool S::*member) -> Attribute& {
            return d.Member(name, member).SetDefault(Any::Make(defaults.*member));
        };
        // member is auto because the arrays passed in need not share an element type. No default
        // is set here. CameraSpring and IdealSpherical declare their own checked numbers in their
        // lists above.
        const auto perAxis = [&](const char* name, auto member) -> Attribute& {
            return d.FixedArray(name, member, &typeid(CameraAxis));
        };
        // The order of the text form.
        number("StrafingFactor", &S::strafingFactor)
            .SetDescription("Determines how much the camera pans as opposed to rotating. 1.0 means if always faces the "
                            "current direction");
        range("StrafingLerpFacingRange", &S::strafingLerpFacingRange)
            .SetDescription("If Delta > 0, the targets facing dot camera facing within this range is used to lerp the "
                            "strafe factor down to MinStrafingFactor");
        number("MinStrafingFactor", &S::minStrafingFactor)
            .SetDescription("If StrafingLerpFacingRange is defined, this is the strafe factor used at the end of the "
                            "lerp range");
        number("FieldOfView", &S::fieldOfView);
        number("MinAltitude", &S::minAltitude).SetDescription("How far down we're allowed to look");
        number("MaxAltitude", &S::maxAltitude).SetDescription("How far up we're allowed to look");
        number("YawClamp", &S::yawClamp)
            .SetDescription("Y angle from the mount forward facing we're allowed to deviate.");
        number("RotationSensitivity", &S::rotationSensitivity)
            .SetDescription("If set, overloads the rotation sensitivity on the camera");
        d.Member("AccuracyAdjustment", &S::accuracyAdjustment)
            .SetDefault(Any::Make(defaults.accuracyAdjustment))
            .SetDescription("The higher this number, the more exponential the response curve of the camera stick "
                            "(good for precise controls)");
        AddCameraArray(d, "TargetOffsets", &S::targetOffsets);
        // An array of flags has nothing to check, so it goes through FixedArray and not
        // AddCameraArray.
        d.FixedArray("TargetOffsetsWorldOriented", &S::targetOffsetsWorldOriented, &typeid(CameraTargetType))
            .SetDescription("If true The offset gets oriented along the world up instead of the local up");
        d.FixedArray("TargetScreenSpaceOffsets", &S::targetScreenSpaceOffsets, &typeid(CameraTargetType));
        AddCameraArray(d, "MaxTargetWorldOffsets", &S::maxTargetWorldOffsets)
            .SetDescription("If using screenspace offset, target is still kept within these world offsets to prevent "
                            "crazyness");
        AddCameraArray(d, "ScreenSpaceOffsetFacingThresholds", &S::screenSpaceOffsetFacingThresholds)
            .SetDescription("0-1 how much of the side the camera picks is determined by target facing/ target "
                            "position");
        // The final true marks spring constants. In this list only the two spring arrays here and
        // TargetSpringK carry it.
        AddCameraArray(d, "TargetOffsetSpringKs", &S::targetOffsetSpringKs, true)
            .SetDescription("Spring strength for target offsets");
        AddCameraArray(d, "TargetPanningSpringKs", &S::targetPanningSpringKs, true)
            .SetDescription("Spring strength for target panning when using screen space offset");
        number("SecondaryTargetAzimuthTolerance", &S::secondaryTargetAzimuthTolerance);
        number("SecondaryTargetAltitudeTolerance", &S::secondaryTargetAltitudeTolerance);
        flag("EnableAltitudeRadiusAdjustment", &S::enableAltitudeRadiusAdjustment)
            .SetDescription("If true, the radius is pulled in when at low altitude");
        flag("EnableLeftStickInput", &S::enableLeftStickInput)
            .SetDescription("If true, the camera takes input from the left stick as well as the right");
        flag("AlwaysSnap", &S::alwaysSnap)
            .SetDescription("If true, always snap in/out of this camera instead of interpolating.");
        flag("EnableHeavyMetalDisc", &S::enableHeavyMetalDisc)
            .SetDescription("The heavy metal disc tries to pitch the camera depending on the slope of the "
                            "surroundings.");
        flag("EnableCollision", &S::enableCollision).SetDescription("Camera collision on/off.");
        flag("CollideWithObscuringObjects", &S::collideWithObscuringObjects)
            .SetDescription("If true the camera collides with all objects between the target at the camera, if false "
                            "only with objects that intersect the camera itself");
        flag("UseAltitudeObstacleAvoidance", &S::useAltitudeObstacleAvoidance)
            .SetDescription("If true camera pitches down in order to preserve the radius when colliding");
        flag("EnableTargetChase", &S::enableTargetChase)
            .SetDescription("Chase camera will act like sphere camera if this is false.");
        flag("AllowCameraHint", &S::allowCameraHint)
            .SetDescription("Do we allow camera hints while in this setting?");
        flag("AllowCameraShake", &S::allowCameraShake)
            .SetDescription("Do we allow camera shakes while using this setting?");
        flag("AllowVehicleFOV", &S::allowVehicleFov)
            .SetDescription("If true, the field-of-view is allowed to be influenced by vehicle speed");
        range("HMDPitchRange", &S::hmdPitchRange)
            .SetDescription("The min/max pitch the HMD will try to put the camera into");
        number("UpHillHMDPitchScale", &S::upHillHmdPitchScale)
            .SetDescription("The HMD pitch gets multiplied with this scalar before applied the pitch is negative.");
        number("DownHillHMDPitchScale", &S::downHillHmdPitchScale)
            .SetDescription("The HMD pitch gets multiplied with this scalar before applied the pitch is positive.");
        range("HMDInnerRadiusPitchRange", &S::hmdInnerRadiusPitchRange)
            .SetDescription("The HMD pitch range within the radius is unaffected.");
        range("HMDRadiusOffsets", &S::hmdRadiusOffsets)
            .SetDescription("Pair with the maximum radius offset of the minimum pitch and the maximum pitch.");
        flag("HeavyMetalDiscAffectsRadius", &S::heavyMetalDiscAffectsRadius)
            .SetDescription("If true, the pitch of the HMD affects the radius of the camera.");
        flag("EnableTargetSpring", &S::enableTargetSpring)
            .SetDescription("A spring on the target position keeps the camera steadier but also means the target "
                            "isn't always centered.");
        flag("VerticalOnlyTargetSpring", &S::verticalOnlyTargetSpring)
            .SetDescription("Using a spring only in the Y helps prevent bumpiness without making the target run off "
                            "screen");
        // A single constant for the target position spring, with the same refusal of negative
        // values as the per-target arrays above.
        number("TargetSpringK", &S::targetSpringK, true)
            .SetDescription("The strength of the target pos spring. A high value will keep the target more "
                            "centered.");
        d.Member("TargetPanningOverride", &S::targetPanningOverride)
            .SetDefault(Any::Make(defaults.targetPanningOverride))
            .SetDescription("Set to kCTP_Left or kCTP_Right to lock target panning to a specific direction.");
        // These three arrays are indexed by CameraAxis, not by CameraTargetType like the target
        // arrays further up.
        perAxis("SphericalSprings", &S::sphericalSprings);
        perAxis("NaturalIdealSettings", &S::naturalIdealSettings);
        perAxis("ImmediateIdealSettings", &S::immediateIdealSettings);
        // Declared in full because the helpers above cover floats, ranges, flags and arrays, but
        // not a single vector.
        d.Add(new FiniteAttribute<vec3>(MemberOffset<S>(&S::maxSphericalAccel), "MaxSphericalAccel", kSettingsRecord))
            .SetDefault(Any::Make(defaults.maxSphericalAccel));
        d.Add(new FiniteAttribute<vec3>(MemberOffset<S>(&S::maxSphericalVelocity), "MaxSphericalVelocity",
                                        kSettingsRecord))
            .SetDefault(Any::Make(defaults.maxSphericalVelocity));
    });
}

Rs_Descriptor& CameraSettings::StaticRsDescriptor() {
    // Static because it is handed to Register by reference and must stay alive after this function
    // returns. The declared size is the fixed constant from the top, so adding a member does not
    // alter it by itself.
    static Rs_Descriptor descriptor{kSettingsRecord,
                                    "CamSt",
                                    "Camera settings for a given game state",
                                    kDeclaredSettingsSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<CameraSettings>(kMEMTAG_Gameplay)};
    // The second static makes Register run once, however often this function is called. Callers
    // get the reference that Register returned, not the local descriptor directly.
    static Rs_Descriptor& registered = RsTextRecord<CameraSettings, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_cameraSettingsDescriptor = CameraSettings::StaticRsDescriptor();

}  // namespace Yx
