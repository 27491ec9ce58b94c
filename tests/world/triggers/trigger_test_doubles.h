// Test doubles of the triggers' seams: the rules' players and completed
// missions, and the local profile's unlock operations.
#pragma once
#include <mutex>
#include <vector>

#include "core/name.h"
#include "object/entity/entity.h"
#include "world/progress/data/game_unlocks.h"
#include "world/progress/data/local_unlocks.h"
#include "world/triggers/trigger_rules.h"

namespace Yx::test {

// Players by index (null: none there) and a completed-mission list,
// installed for the double's lifetime.
class TriggerRulesDouble : public TriggerRules {
public:
    TriggerRulesDouble() : m_previous(SetTriggerRules(this)) {}
    ~TriggerRulesDouble() override { SetTriggerRules(m_previous); }
    int32_t PlayerCount() const override { return int32_t(players.size()); }
    Entity* PlayerEntity(int32_t index) const override { return players[size_t(index)]; }
    int32_t LocalPlayerIndex() const override { return localPlayer; }
    bool IsMissionCompleted(const Name& name) const override {
        for (const Name& done : completed)
            if (done == name)
                return true;
        return false;
    }

    std::vector<Entity*> players;
    std::vector<Name> completed;
    int32_t localPlayer = 0;

private:
    TriggerRules* m_previous;
};

// The local profile's unlock operations over an UnlockProgress under a
// recursive lock, as the profile holds it.
class LocalUnlocksDouble : public LocalUnlocks {
public:
    LocalUnlocksDouble() : m_previous(SetLocalUnlocks(this)) {}
    ~LocalUnlocksDouble() override { SetLocalUnlocks(m_previous); }
    void IncrementEvent(UnlockableEventType event) override {
        float value;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            value = progress.GetEventProgress(event);
        }
        SetEventValue(event, value + 1.0f);
    }
    void SetEventValue(UnlockableEventType event, float value) override {
        std::lock_guard<std::recursive_mutex> hold(lock);
        progress.SetEventProgress(event, value);
    }

    std::recursive_mutex lock;
    UnlockProgress progress;

private:
    LocalUnlocks* m_previous;
};

}  // namespace Yx::test
