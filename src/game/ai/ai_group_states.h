// The AI controller's states that act with or for allies, each registered
// as "CoControllerAI::<State>" with a factory: DefendSwarming (stay around
// a swarmable ally), BirthChildren (play the animation that spawns
// offspring; its events spawn them) and Support (follow the nearest group
// of supportable allies, hurrying or slowing with the distance).
//
// Lock-step: DefendSwarming draws one angle per think from the controller's
// generator. BirthChildren reads the mission rules' count of registered
// enemies (only in a mission).
//
// Main thread, inside the Game world's controller pass.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "game/ai/co_controller_ai.h"

namespace Yx {

class Message;

class CoControllerAI::DefendSwarming : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(DefendSwarming)
public:
    float GetScore() override;
    void OnEnter() override;
    void OnThink(float dt) override;
};

class CoControllerAI::BirthChildren : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(BirthChildren)
public:
    // At this many registered enemies of a mission no unit gives birth.
    static constexpr int32_t kEnemyLimit = 40;

    float GetScore() override;
    void OnEnter() override;
    void OnThink(float dt) override;
};

class CoControllerAI::Support : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Support)
public:
    static constexpr float kNoPoint = 3.4028235e38f;
    static constexpr int32_t kRepathPeriod = 15;
    static constexpr float kRepathDistanceSquared = 100.0f;  // 10 units, horizontally

    float GetScore() override;
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void HandleMessage(Message& message) override;

    const vec3& LastSupportPoint() const { return m_lastPoint; }
    bool HasLastSupportPoint() const { return m_lastPoint.x != kNoPoint; }
    int32_t RepathCountdown() const { return m_repathCountdown; }

private:
    vec3 m_lastPoint{kNoPoint, kNoPoint, kNoPoint};
    int32_t m_repathCountdown = 0;
    bool m_reported = false;
};

}  // namespace Yx
