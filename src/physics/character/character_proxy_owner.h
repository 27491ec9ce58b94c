// What the character proxy and its contact listener ask of the character
// that owns them (the controller component implements it), and the slot
// through which combat decides breakable contacts.
//
// Threading: the owner's answers are read on workers during the proxy's
// integration and on the main thread in its completion; they must not change
// while the character pass runs. The breakable rule is installed on the main
// thread before the worlds are made and read on the main thread only.
#pragma once

#include "core/vec3.h"

namespace Yx {

class Entity;

class CharacterProxyOwner {
public:
    virtual ~CharacterProxyOwner() = default;
    // The character's entity (null while it has none) and its traced name.
    virtual Entity* GetOwnerEntity() const = 0;
    virtual const char* GetOwnerName() const = 0;
    // Light moving bodies neither carry nor resist an immovable character.
    virtual bool IsImmovable() const = 0;
    // Bodies lighter than this (kg) count as light for an immovable
    // character.
    virtual float GetImmovableThreshold() const = 0;
    // The largest impulse per second the character's push resists with.
    virtual float GetResistStrength() const = 0;
    // The whole velocity the character asked of its proxy this tick.
    virtual vec3 GetRequestedVelocity() const = 0;
    // The character's mass (kg).
    virtual float GetMass() const = 0;
    // Whether the current state is exactly the descending hover state.
    virtual bool IsDescending() const = 0;
};

// Combat's breakable-contact rule: whether a character touching body breaks
// it, and the kill without instigator that follows.
struct CharacterBreakableRule {
    // Whether body has a damageable whose breakable-contact condition the
    // character meets.
    bool (*meetsCondition)(const Entity& character, const Entity& body) = nullptr;
    void (*kill)(Entity& body) = nullptr;
};

// Installs rule (null or empty members: nothing breaks) and answers the rule
// it replaces.
CharacterBreakableRule SetCharacterBreakableRule(const CharacterBreakableRule* rule);
// Whether character breaks body under the installed rule.
bool MeetsCharacterBreakableCondition(const Entity* character, const Entity* body);
// The installed kill of body; nothing without one.
void KillBrokenByCharacter(Entity& body);

}  // namespace Yx
