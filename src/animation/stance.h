// Stance ("Stance" resources, tag "Stnce"): the animations of a character's
// locomotion state. Declared here with the fields that combat and the
// player controllers read (the death, stagger and flinch sets by direction,
// the single reaction, flail and get-up clips); the rest of the record and
// its other queries come with the stances' own issue.
//
// Threading: data, read on the loading thread, then read-only.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/array.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

struct Stance : Object {
    YX_RECORD_DECLARE(Stance)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    static constexpr uint32_t kDirectionCount = 5;  // Directions, kDIRECTION_None last
    using Clip = RsRef<AnimResource>;
    using ClipList = Array<Clip>;

    // Whether any of the five death lists is non-empty.
    bool HasDirectionalAnims() const;
    // A death clip for a hit: entry (variant mod n) of the preferred
    // direction's list when it has n > 0 entries, else of the fallback's;
    // else of a non-empty list picked by one draw of the simulation's
    // generator (the only draw, and only then); the empty reference when the
    // stance has no death clip. kDIRECTION_None gives no direction.
    Clip PickDirectionalAnim(Directions preferred, Directions fallback, uint32_t variant) const;

    Clip breatheAnim;
    ClipList deathAnims[kDirectionCount];
    Clip getUpFromBackAnim;
    Clip getUpFromBellyAnim;
    ClipList staggerAnims[kDirectionCount];
    Clip flinchAnims[kDirectionCount];
    Clip flailForwardAnim;
    Clip flailForwardTransitionAnim;
    Clip flailBackwardAnim;
    Clip flailBackwardTransitionAnim;
    Clip stunnedAnim;
    Clip electrocutedAnim;
    Clip customizationAnim;
    Clip loseArmorAnim;
};

using StanceRef = RsRef<Stance>;

}  // namespace Yx
