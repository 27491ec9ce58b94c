/*
 * Gives the explosion record its reflection, its allocation and its place among the resource
 * types. The attribute list maps text names to fields: numbers go through a finite check, and the
 * impulse direction passes through its setter, which checks and normalises it. The descriptor
 * reaches the registry during static initialisation, and one record name serves the log lines and
 * the registration alike.
 */
#include "game/combat/data/explosion_data.h"

#include "core/memory.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

constexpr const char* kRecordName = "ExplosionData";
// Declared, never sizeof: it seeds the type hash (the 32-bit layout it was
// first made from).
constexpr uint32_t kDeclaredExplosionSize = 124;

// These two free functions give the attribute list a way to the private direction, so a value read
// from data takes the same checks as one set by code.
vec3 ImpulseDirOf(const ExplosionData& explosion) { return explosion.GetImpulseDir(); }
void SetImpulseDirOf(ExplosionData& explosion, const vec3& direction) { explosion.SetImpulseDir(direction); }

}  // namespace

YX_RECORD_DEFINE(ExplosionData)

void* ExplosionData::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Gameplay); }

// Returns the block to the allocator that the class's own operator new took it from; the two must
// change together.
void ExplosionData::operator delete(void* block) noexcept { Memory::Free(block); }

// Compares field by field and exactly, with no tolerance, so a field added to the record has to be
// added here too. A NaN in a number would make a record unequal even to itself.
bool ExplosionData::operator==(const ExplosionData& other) const {
    return radius == other.radius && innerRadius == other.innerRadius && damageAmount == other.damageAmount &&
           additionalInnerDamageAmount == other.additionalInnerDamageAmount && damageType == other.damageType &&
           m_impulseDir == other.m_impulseDir && impulseMag == other.impulseMag && effect == other.effect &&
           buff == other.buff && allowFriendlyFire == other.allowFriendlyFire &&
           damageResponseDistance == other.damageResponseDistance && damageResponseTime == other.damageResponseTime &&
           cameraShake == other.cameraShake;
}

void ExplosionData::SetImpulseDir(const vec3& direction) {
    // Tested before the assignment, so a refused vector leaves the old direction whole.
    // Normalising an infinite component would divide infinity by infinity and store NaN.
    if (!finite_detail::IsFinite(direction)) {
        finite_detail::ReportRefused(kRecordName, "ImpulseDir");
        return;
    }
    // For example (0, 0, 2) is stored as (0, 0, 1); the strength of the push belongs in
    // impulseMag, not in this length.
    m_impulseDir = direction;
    m_impulseDir.Normalize();
}

const AttributeList& ExplosionData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ExplosionData, Object>([](AttributeDeclarer<ExplosionData>& d) {
        // The numeric defaults are taken from a default-constructed record, so the header's
        // initialisers are their one source: InnerRadius gets -1 and Radius 0.
        const ExplosionData defaults;
        const auto number = [&](const char* name, float ExplosionData::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<ExplosionData>(member), name, kRecordName))
                .SetDefault(Any::MakeFloat(defaults.*member));
        };
        // The order of writing, which differs from the fields' for Buff and
        // Effect and for the two response values.
        number("Radius", &ExplosionData::radius).SetDescription("The radius of the explosion");
        number("InnerRadius", &ExplosionData::innerRadius)
            .SetDescription("If specified, additional damage is done for entities in this radius.");
        number("DamageAmount", &ExplosionData::damageAmount).SetDescription("How much damage the explosion does");
        number("AdditionalInnerDamageAmount", &ExplosionData::additionalInnerDamageAmount)
            .SetDescription("How much damage the explosion does to the inner radius.");
        // The defaults of the damage type, the direction and the friendly fire flag are spelled
        // out here, so a changed initialiser in the header needs the same change in this list.
        d.Member("DamageType", &ExplosionData::damageType)
            .SetDefault(Any::Make(kDAMAGE_Explosion))
            .SetDescription("What kind of damage the explosion does");
        d.Accessor<vec3>("ImpulseDir", &ImpulseDirOf, &SetImpulseDirOf)
            .SetDefault(Any::Make(vec3(0.0f, 0.0f, 1.0f)))
            .SetDescription("The direction of the impulse (z forward, y up)");
        number("ImpulseMag", &ExplosionData::impulseMag).SetDescription("The magnitude of the explosion impulse");
        d.Member("Buff", &ExplosionData::buff)
            .SetDescription("Buff applied to all units hit within the explosion radius");
        d.Member("Effect", &ExplosionData::effect).SetDescription("The effect to play");
        d.Member("AllowFriendlyFire", &ExplosionData::allowFriendlyFire)
            .SetDefault(Any::Make(false))
            .SetDescription("Does this explosion hurt allies or not?");
        number("DamageResponseTime", &ExplosionData::damageResponseTime)
            .SetDescription(" For flinch and stun type damage, how long the effect lasts ");
        number("DamageResponseDistance", &ExplosionData::damageResponseDistance).SetDescription(" For flinch damage");
        d.Member("CameraShake", &ExplosionData::cameraShake).SetDescription("Camera shake caused by the explosion");
    });
}

Rs_Descriptor& ExplosionData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{kRecordName,
                                    "Xplod",
                                    "Wraps explosion data in to a resource.",
                                    kDeclaredExplosionSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<ExplosionData>(kMEMTAG_Gameplay)};
    // Being the initialiser of a function static, the registration runs once however often this is
    // called, and the descriptor it refers to lives as long as the program.
    static Rs_Descriptor& registered = RsTextRecord<ExplosionData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_explosionDataDescriptor = ExplosionData::StaticRsDescriptor();

}  // namespace Yx
