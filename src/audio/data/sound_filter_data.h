// SoundFilterData: one distance-driven sound filter source (a self-destruct,
// a filter volume): for each of the five global effects (pitch shift,
// lowpass, highpass, emphasis, tinnitus) whether it applies everywhere, the
// distances over which it weakens, its target and its envelope times. The
// audio manager turns it into effects by the listener's distance. A plain
// reflected value.
#pragma once

#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

struct SoundFilterData : Object {
    YX_RECORD_DECLARE(SoundFilterData)
public:
    static const AttributeList& GetAttributeList();

    // Apply with the full target even beyond the radius.
    bool pitchShiftGlobal = false;
    bool lowpassGlobal = false;
    bool highpassGlobal = false;
    bool emphasisGlobal = false;
    bool tinnitusGlobal = false;
    // Each effect: radius (-1: none) and inner radius (world units), target,
    // then attack, sustain and release (seconds).
    float pitchShiftRadius = -1.0f;
    float pitchShiftInnerRadius = 0.0f;
    float pitchShiftTarget = -1.0f;  // octaves
    float pitchShiftAttack = 0.1f;
    float pitchShiftSustain = 0.1f;
    float pitchShiftRelease = 0.1f;
    float lowpassRadius = -1.0f;
    float lowpassInnerRadius = 0.0f;
    float lowpassTarget = 22000.0f;  // Hz
    float lowpassAttack = 0.1f;
    float lowpassSustain = 0.1f;
    float lowpassRelease = 0.1f;
    float highpassRadius = -1.0f;
    float highpassInnerRadius = 0.0f;
    float highpassTarget = 0.0f;  // Hz
    float highpassAttack = 0.1f;
    float highpassSustain = 0.1f;
    float highpassRelease = 0.1f;
    float emphasisRadius = -1.0f;
    float emphasisInnerRadius = 0.0f;
    float emphasisTarget = 1.0f;  // category volume scale
    float emphasisAttack = 0.1f;
    float emphasisSustain = 0.1f;
    float emphasisRelease = 0.1f;
    float tinnitusRadius = -1.0f;
    float tinnitusInnerRadius = 0.0f;
    float tinnitusTarget = 0.0f;  // ringing volume
    float tinnitusAttack = 0.1f;
    float tinnitusSustain = 0.1f;
    float tinnitusRelease = 0.1f;
};

}  // namespace Yx
