/*
 * Moves one value from its neutral level to a target, holds it there and brings it back. Trigger
 * turns times into rates and enters the attack; Update advances the state and answers whether the
 * caller has to apply the current value. The last answer, kApplyAndEnd, comes with the neutral
 * value, so it must be applied as well to take the effect off. Rates follow from the distance
 * between neutral and target, not from where the value stands.
 */
#include "audio/effect_envelope.h"

#include <cmath>

namespace Yx {

namespace {

// Units per second that cover distance in time seconds; instant for a time
// that is not above 0, none for no distance.
float RateFor(float distance, float time) {
    // Tested before the time: no distance with a time of 0 would otherwise give the instant rate,
    // which Trigger would then keep as the larger one.
    if (distance == 0.0f)
        return 0.0f;
    if (!std::isfinite(time) || time <= 0.0f)
        return EffectEnvelope::kInstantRate;
    // A distance of 2 in 0.5 s gives 4 per second. A tiny time can overflow the division, hence
    // the cap.
    const float rate = distance / time;
    return std::isfinite(rate) && rate < EffectEnvelope::kInstantRate ? rate : EffectEnvelope::kInstantRate;
}

float Larger(float a, float b) { return a > b ? a : b; }

// Moves value towards goal by at most delta; true when it got there.
bool MoveTowards(float& value, float goal, float delta) {
    const float gap = goal - value;
    if (std::fabs(gap) <= delta) {
        value = goal;
        return true;
    }
    value += gap > 0.0f ? delta : -delta;
    return false;
}

}  // namespace

bool EffectEnvelope::Trigger(float newTarget, float attack, float sustainTime, float release) {
    // Refused before anything is changed, so a running envelope carries on.
    if (!std::isfinite(newTarget))
        return false;
    sustain = std::isfinite(sustainTime) && sustainTime > 0.0f ? sustainTime : 0.0f;
    sustainTimer = 0.0f;
    const float distance = std::fabs(newTarget - neutral);
    const float a = RateFor(distance, attack);
    const float r = RateFor(distance, release);
    switch (state) {
    case kIdle:
        // Rates are replaced here, not merged, so none are left over from an earlier envelope.
        current = neutral;
        target = newTarget;
        attackRate = a;
        releaseRate = r;
        break;
    case kAttack:
        // The larger target: the stronger pitch, highpass and tinnitus, the
        // weaker lowpass and emphasis.
        target = Larger(target, newTarget);
        attackRate = Larger(attackRate, a);
        releaseRate = Larger(releaseRate, r);
        break;
    case kSustain:
    case kRelease:
        // From where the value stands, with the faster rates.
        target = newTarget;
        attackRate = Larger(attackRate, a);
        releaseRate = Larger(releaseRate, r);
        break;
    }
    state = kAttack;
    return true;
}

EffectEnvelope::Step EffectEnvelope::Update(float step) {
    if (!std::isfinite(step) || step <= 0.0f)
        return kNothing;
    switch (state) {
    case kIdle:
        return kNothing;
    case kAttack: {
        bool reached;
        if (direction == kUpwardsOnly) {
            current += attackRate * step;
            reached = current >= target;
        } else {
            reached = MoveTowards(current, target, attackRate * step);
        }
        if (reached) {
            current = target;
            sustainTimer = sustain;
            state = kSustain;
        }
        return kApply;
    }
    case kSustain:
        sustainTimer -= step;
        // With a sustain of 0 and instant times, the first update applies the target, the second
        // only gets here and the third applies neutral and ends.
        if (sustainTimer < 0.0f)
            state = kRelease;
        return kNothing;
    case kRelease: {
        bool reached;
        if (direction == kUpwardsOnly) {
            current -= releaseRate * step;
            reached = current <= neutral;
        } else {
            reached = MoveTowards(current, neutral, releaseRate * step);
        }
        if (!reached)
            return kApply;
        // The upwards-only branch may have gone past neutral; this puts the value exactly on it.
        current = neutral;
        state = kIdle;
        return kApplyAndEnd;
    }
    }
    return kNothing;
}

// Update answers kNothing after this, so a caller that had applied a value must apply neutral
// itself.
void EffectEnvelope::Reset() {
    current = neutral;
    target = neutral;
    state = kIdle;
    attackRate = releaseRate = 0.0f;
    sustain = sustainTimer = 0.0f;
}

}  // namespace Yx
