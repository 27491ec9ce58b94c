// EffectEnvelope: the attack-sustain-release envelope of one global audio
// effect (pitch shift, lowpass, highpass, emphasis, tinnitus). A trigger
// sets a target, the attack moves the value there at its rate, the value
// holds for the sustain time, and the release takes it back to the neutral
// value, where the effect ends.
//
// A time at or below 0 (or not finite) is instant: the value jumps to its
// target, or back to neutral, in the update that reaches that phase, so no
// rate divides by zero. Presentation only; main thread.
#pragma once
#include <cstdint>

namespace Yx {

struct EffectEnvelope {
    enum State : int32_t { kIdle = 0, kAttack = 1, kSustain = 2, kRelease = 3 };
    // Which way the value may move while attacking: the highpass rises
    // only (and falls only while releasing); the others move either way.
    enum Direction : int32_t { kEitherWay = 0, kUpwardsOnly = 1 };
    // What an update asks of the caller.
    enum Step : int32_t { kNothing = 0, kApply = 1, kApplyAndEnd = 2 };

    // A rate that covers any distance in one update.
    static constexpr float kInstantRate = 3.0e38f;

    EffectEnvelope(float neutralValue, Direction direction = kEitherWay)
        : neutral(neutralValue), current(neutralValue), target(neutralValue), direction(direction) {}

    // Starts or renews the envelope (see the .cpp for how a trigger meets
    // one already running). A non-finite target is ignored; a non-finite or
    // negative sustain holds for 0 s. Answers whether it triggered.
    bool Trigger(float newTarget, float attack, float sustainTime, float release);
    // Advances by step seconds (a step that is not positive and finite does
    // nothing).
    Step Update(float step);
    // Back to neutral and idle at once.
    void Reset();

    float neutral;
    float current;
    float target;
    Direction direction;
    State state = kIdle;
    float attackRate = 0.0f;   // units per second
    float releaseRate = 0.0f;  // units per second
    float sustain = 0.0f;      // s
    float sustainTimer = 0.0f;  // s left
};

}  // namespace Yx
