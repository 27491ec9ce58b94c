// What the player triggers ask of the current session's game rules: the
// player entities by index and the completed missions. Declared here
// because the rules sit above the world; the rules install theirs at
// start-up. Without one installed (or without current rules) there are no
// players and no mission is completed.
//
// Threading: the simulation thread. The slot does not own the rules.
#pragma once
#include <cstdint>

namespace Yx {

class Entity;
class Name;

class TriggerRules {
public:
    virtual ~TriggerRules() = default;
    // One entity per player index (null where the index has none).
    virtual int32_t PlayerCount() const = 0;
    virtual Entity* PlayerEntity(int32_t index) const = 0;
    // The local player's index (-1 without one).
    virtual int32_t LocalPlayerIndex() const = 0;
    // In the primary or the secondary completed list.
    virtual bool IsMissionCompleted(const Name& name) const = 0;
};

// Installs rules (null: none) and answers the previous ones.
TriggerRules* SetTriggerRules(TriggerRules* rules);
// The installed rules, or null.
TriggerRules* GetTriggerRules();
// The entity of player index 0, or null (no rules, no players).
Entity* FirstPlayerEntity();

}  // namespace Yx
