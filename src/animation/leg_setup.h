// The prototype data of one leg of the foot IK.
#pragma once

#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"

namespace Yx {

// One leg as a character's prototype gives it (its component's LegIKs); the
// defaults are those of a new element of that array.
// Heights and scales are fractions of the leg's reference pose; the cosines
// bound the knee's interior angle for the two-joint solve.
struct LegSetup : Object {
    YX_RECORD_DECLARE(LegSetup)
public:
    static const AttributeList& GetAttributeList();

    Name hipJoint;
    Name kneeJoint;
    Name ankleJoint;  // the joint the solve places
    Name toeJoint;    // not read by the node
    // Cosine of the knee's smallest interior angle: the largest allowed
    // cosine of the solve.
    float kneeMinCosAngle = 0.95f;
    // Cosine of the knee's largest interior angle: the smallest allowed
    // cosine of the solve.
    float kneeMaxCosAngle = -0.99f;
    // From the ankle's (0) to the knee's (1) reference height: up to here the
    // foot counts as planted ...
    float footPlantedScale = 0.07f;
    // ... and from here as fully raised.
    float footRaisedScale = 0.3f;
    // Share of the leg length the ankle target may lie below the hip's
    // reference height (plus 0.3 units).
    float maxExtensionScale = 1.3f;
    bool kneeFwd = true;        // the knee's hinge is +Z (true) or -Z in its frame
    bool triggerFX = true;      // for the owner's footstep effects
    bool triggerSound = true;   // for the owner's footstep sounds
};

}  // namespace Yx
