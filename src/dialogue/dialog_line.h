// The priorities of dialog lines and sets as their readers use them, ahead
// of the records themselves: SayLinePriority (higher wins); a DialogLine's
// body and face animation priorities, each kept in a signed byte (writing
// keeps the value's low 8 bits, reading widens with the sign); a DialogSet's
// line priority, kept in a signed 16-bit value the same way.
#pragma once
#include <cstdint>

#include "animation/animation_priority.h"

namespace Yx {

enum SayLinePriority : int32_t {
    kSLP_DamageLow = 0,
    kSLP_ScriptLow = 1,
    kSLP_DamageDefault = 2,
    kSLP_ScriptDefault = 3,
    kSLP_DamageHigh = 4,
    kSLP_ScriptHigh = 5,
    kSLP_Death = 6,
    kSLP_Cutscene = 7,
};

struct DialogLine {
    AnimationPriority GetBodyAnimPriority() const { return AnimationPriority(int32_t(bodyAnimPriority)); }
    void SetBodyAnimPriority(int32_t priority) { bodyAnimPriority = int8_t(uint8_t(uint32_t(priority))); }
    AnimationPriority GetFaceAnimPriority() const { return AnimationPriority(int32_t(faceAnimPriority)); }
    void SetFaceAnimPriority(int32_t priority) { faceAnimPriority = int8_t(uint8_t(uint32_t(priority))); }

    int8_t bodyAnimPriority = int8_t(kAP_Gesture);
    int8_t faceAnimPriority = int8_t(kAP_FaceAnim);
};

struct DialogSet {
    SayLinePriority GetLinePriority() const { return SayLinePriority(int32_t(linePriority)); }
    void SetLinePriority(int32_t priority) { linePriority = int16_t(uint16_t(uint32_t(priority))); }

    int16_t linePriority = int16_t(kSLP_ScriptDefault);
};

}  // namespace Yx
