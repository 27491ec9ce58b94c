// The set-up records of the character locomotion component: the seven
// stances it chooses among by physics state, and the three joints the
// get-up behaviour judges a fallen character by. (The legs of the foot IK
// are LegSetup, leg_setup.h.)
//
// Plain reflected records for prototypes and scripts, embedded by value in
// their component or, for a stance set, owned elsewhere and referenced.
// Threading: as the object that holds them.
#pragma once

#include "animation/stance.h"
#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "resources/rs_ref.h"

namespace Yx {

// The stances of one character; any may be empty. The attributes are
// declared in the order Ground, Boost, Sliding, Falling, Flying,
// UnderGround, Block.
struct CoreStanceSet : Object {
    YX_RECORD_DECLARE(CoreStanceSet)
public:
    static const AttributeList& GetAttributeList();

    RsRef<Stance> groundStance;
    RsRef<Stance> boostStance;
    RsRef<Stance> fallingStance;
    RsRef<Stance> slidingStance;
    RsRef<Stance> flyingStance;
    RsRef<Stance> underGroundStance;
    RsRef<Stance> blockStance;
};

// The joints whose placement tells how a fallen character lies.
struct GetUpSetup : Object {
    YX_RECORD_DECLARE(GetUpSetup)
public:
    static const AttributeList& GetAttributeList();

    GetUpSetup();

    Name rootJoint;
    Name shoulderJoint;
    Name spineTopJoint;
};

}  // namespace Yx
