// What loading a level asks of the current session's game rules, declared
// here because the rules sit above the world (their tick drives the climate
// and the level): the rules install their implementation at start-up. The
// base class is the least behaviour, used while none is installed.
//
// Threading: main thread only. The slot does not own the rules.
#pragma once
#include "core/vec3.h"

namespace Yx {

class HintManager;
class NavigationSystem;
class TutorialCardManager;
struct ObjectData;

class LevelRules {
public:
    virtual ~LevelRules() = default;
    // Picks the player-start group among data (may be null); the base
    // leaves the start group as it is.
    virtual void ChooseStartGroup(const ObjectData* data) {}
    // Where the local player starts among data (may be null): the base
    // answers the position of the placed object named "PlayerStart", or
    // made from the prototype "PlayerStart", else (0, 0, 0).
    virtual vec3 GetPlayerStartPosition(const ObjectData* data) const;
    // The world builder's mode (tiles stay live, the bubble is not fixed):
    // off in the base.
    virtual bool IsWorldBuilderMode() const { return false; }
    // Told after a batch of placed objects was created; nothing in the base.
    virtual void OnPlacedObjectsCreated() {}
    // Told after a script switched the game state (the tiles have
    // switched); nothing in the base.
    virtual void OnGameStateChanged() {}
    // The current game's route guide, hints and tutorial cards; none in
    // the base.
    virtual NavigationSystem* GetNavigationSystem() const { return nullptr; }
    virtual HintManager* GetHintManager() const { return nullptr; }
    virtual TutorialCardManager* GetTutorialCardManager() const { return nullptr; }
};

// Installs rules (null: none) and answers the previous ones.
LevelRules* SetLevelRules(LevelRules* rules);
// The installed rules, else the base behaviour.
LevelRules& GetLevelRules();

// The world-builder mode in force: the rules' answer, except that a
// multiplayer game never runs in it (a local setting must not change what
// every peer simulates).
bool IsWorldBuilderModeInForce();

}  // namespace Yx
