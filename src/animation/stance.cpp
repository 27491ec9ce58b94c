#include "animation/stance.h"

#include "core/random_generator.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (the 32-bit layout it was
// first made from).
constexpr uint32_t kDeclaredStanceSize = 456;

}  // namespace

YX_RECORD_DEFINE(Stance)

bool Stance::HasDirectionalAnims() const {
    for (const ClipList& list : deathAnims)
        if (!list.IsEmpty())
            return true;
    return false;
}

Stance::Clip Stance::PickDirectionalAnim(Directions preferred, Directions fallback, uint32_t variant) const {
    for (const Directions direction : {preferred, fallback}) {
        if (direction >= 0 && uint32_t(direction) < kDirectionCount && direction != kDIRECTION_None) {
            const ClipList& list = deathAnims[direction];
            if (!list.IsEmpty())
                return list[variant % list.Count()];
        }
    }
    uint32_t filled[kDirectionCount];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kDirectionCount; ++i)
        if (!deathAnims[i].IsEmpty())
            filled[count++] = i;
    if (count == 0)
        return Clip();
    const ClipList& list = deathAnims[filled[SimRandom().Next() % count]];
    return list[variant % list.Count()];
}

const AttributeList& Stance::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Stance, Object>([](AttributeDeclarer<Stance>& d) {
        const std::type_info* directions = &typeid(Directions);
        d.Member("BreatheAnim", &Stance::breatheAnim)
            .SetDescription("The animation to play while the charcter is standing still, but not playing an idle.");
        d.FixedArray("DeathAnims", &Stance::deathAnims, directions)
            .SetDescription("Anims to randomly play when killed.");
        d.Member("GetUpFromBackAnim", &Stance::getUpFromBackAnim)
            .SetDescription("The anim to play when getting up from ragdoll and you're on your back.");
        d.Member("GetUpFromBellyAnim", &Stance::getUpFromBellyAnim)
            .SetDescription("The anim to play when getting up from ragdoll and you're on your belly.");
        d.FixedArray("StaggerAnims", &Stance::staggerAnims, directions)
            .SetDescription("The anims to play hit by a staggering attack from different directions.");
        d.FixedArray("FlinchAnims", &Stance::flinchAnims, directions)
            .SetDescription("The anims to play hit by a flinching attack from different directions.");
        d.Member("FlailBackwardAnim", &Stance::flailBackwardAnim)
            .SetDescription("The anim to play while flying through the air when hit from the back.");
        d.Member("FlailBackwardTransitionAnim", &Stance::flailBackwardTransitionAnim)
            .SetDescription("The anim to play when you hit the ground while flailing backward.");
        d.Member("FlailForwardAnim", &Stance::flailForwardAnim);
        d.Member("FlailForwardTransitionAnim", &Stance::flailForwardTransitionAnim)
            .SetDescription("The anim to play when you hit the ground while flailing forwards.");
        d.Member("StunnedAnim", &Stance::stunnedAnim).SetDescription("The anim to play when a character is stunned.");
        d.Member("ElectrocutedAnim", &Stance::electrocutedAnim)
            .SetDescription("The anim to play when a character is electrocuted.");
        d.Member("CustomizationAnim", &Stance::customizationAnim);
        d.Member("LoseArmorAnim", &Stance::loseArmorAnim)
            .SetDescription("Anim for a entity in the lose armor damage state.");
    });
}

Rs_Descriptor& Stance::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Stance",
                                    "Stnce",
                                    "Animations for a character's locomotion state",
                                    kDeclaredStanceSize,
                                    kRsCategoryAnimation,
                                    0,
                                    7,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Stance>(kMEMTAG_AnimData)};
    static Rs_Descriptor& registered = RsTextRecord<Stance, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_stanceDescriptor = Stance::StaticRsDescriptor();

}  // namespace Yx
