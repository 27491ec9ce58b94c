// GameRules: the rules object of a running level. The game session makes it
// through its rules factory when the session's level starts, calls
// StartGame, and EndGame before it deletes the rules.
//
// The base rules run the level's life: starting the game finds the level of
// the set-up's map (and mission) through the application's level list, sets
// up the worlds' input streams and has the simulation manager load the
// level; ending it unloads the level and deletes the streams. Players,
// missions, statistics and cutscenes come with the mission and lobby rules
// that derive from it.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "net/game_session.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class ClimateManager;

class GameRules : public RTTIObject, public SessionRules {
    YX_RTTI_DECLARE(GameRules)
public:
    GameRules() = default;
    ~GameRules() override;
    GameRules(const GameRules&) = delete;
    GameRules& operator=(const GameRules&) = delete;

    // Loads the level of the set-up's map; false when there is none to
    // load (logged), and the game goes on without a level.
    bool StartGame(GameSession& session) override;
    // Unloads the level; nothing when none is loaded.
    void EndGame() override;
    // The rules' share of a Game tick: the climate (the script scheduler,
    // the pair cache and the later steps of a rules tick come with their
    // subsystems).
    void Tick(float dt) override;

    // Sets the streams up, then loads the level data of levelPath; the
    // climate manager (made when there is none) then starts at 10:00 in the
    // level's climate. A saved game's state is not restored yet
    // (fromSavedGame is kept for it).
    bool LoadLevel(const String& levelPath, bool fromSavedGame);
    // Resets the climate and unloads the level.
    void UnloadLevel();
    bool HasLevel() const { return m_levelLoaded; }

protected:
    // Replaces the worlds' input streams with the ones these rules drive
    // them by: the base rules run the Game world on lock-step input.
    virtual void CreateInputStreams();
    virtual void OnLevelLoaded(const String& levelPath) {}
    virtual void OnGameStarted() {}

private:
    bool m_levelLoaded = false;
    // The climate manager these rules made because none existed.
    ClimateManager* m_ownedClimate = nullptr;
};

// The level path of a map and mission as the application's level list has
// it: the level's resource path, or the mission's override when it has one;
// empty when the list has no such level.
using RulesLevelPathSource = String (*)(int32_t mapId, int32_t missionId);
// Installs source (null: none, every path is empty) and answers the previous
// one.
RulesLevelPathSource SetRulesLevelPathSource(RulesLevelPathSource source);

// A level named as its authoring scene ("Worlds\A\Scenes\B.dae") becomes the
// level data name "Worlds/A/Scenes/B.LevelData"; when exists says no file of
// that name is there, "Scenes/" is taken out. Other names are kept as they
// are. Names longer than a path may be are kept as well.
String LevelDataNameOf(const String& path, bool (*exists)(const char* name));

}  // namespace Yx
