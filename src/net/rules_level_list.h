// The application's level list as every reader below the application reads
// it (the session layer's map choice, the rules, the profile and the HUDs).
// The list and its records live in the application (app/level_registry.h);
// the application installs a RulesLevelList over its registry from its
// game-data step to shut-down. The answers are copies, so no reader holds a
// record of the application's.
//
// Until one is installed every level is unknown: paths are empty and
// lookups answer false (the rules then start without a level, logged).
// Threading: main thread only; the slot does not own the list.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"

namespace Yx {

// A mission of a level.
struct RulesMissionInfo {
    uint32_t missionId = 0;
    String resourcePathOverride;
    String luaScriptOverride;
    // PlayerStartType (-1: none) and the story set it starts (-1: none).
    int32_t playerStart = -1;
    int32_t storySet = -1;
    uint32_t xpValue = 0;
    uint32_t gold = 0;
    uint32_t silver = 0;
    bool survival = false;
    uint32_t minRank = 0;
    // The gates (pairs of level id and mission id) that open the mission.
    Array<uint32_t> gates;
    String movie;
    // Finishing the mission rolls the credits.
    bool credits = false;
    // The name of the mission's projection effect (empty: none).
    String projection;
    // The line-code ids of its name (-1: none) and of its bullet points.
    int32_t nameCode = -1;
    Array<int32_t> bulletCodes;
};

struct RulesLevelInfo {
    uint32_t levelId = 0;
    String resourcePath;
    String luaScript;
    bool useHighMips = false;
    // The ids of its missions, in list order.
    Array<uint32_t> missionIds;
    // The level's name as the lists show it (its Flash name), its
    // determinism mode (kDM_*: 0 deterministic, 1 not, 2 mixed), whether
    // only development builds offer it, and its result screens' textures.
    String name;
    // The line-code id of the level's description (-1: none).
    int32_t descriptionCode = -1;
    int32_t determinism = 0;
    bool devOnly = false;
    String victoryScreen;
    String defeatScreen;
    String victoryScreenBlur;
    String defeatScreenBlur;
    // The mission screen lists it before the others.
    bool putAtFront = false;

    // Deterministic and mixed levels run in lock-step through a gateway; a
    // non-deterministic one (the lobby) runs without one.
    static constexpr int32_t kNondeterministic = 1;
    bool RunsInLockstep() const { return determinism != kNondeterministic; }
};

// Ambient vignettes: sets of vignettes (cutscene reference words, played
// between minToPlay and maxToPlay times) at named locators.
struct RulesVignette {
    Array<uint32_t> cutscenes;
    uint32_t minToPlay = 0;
    uint32_t maxToPlay = 0;
};

struct RulesVignetteSet {
    Array<RulesVignette> vignettes;
    Array<Name> locators;
};

class RulesLevelList {
public:
    virtual ~RulesLevelList() = default;

    // The path of the level the rules load for a map and mission: the
    // mission's override when it has one, else the level's resource path;
    // empty for an unknown level.
    virtual String LevelPath(int32_t mapId, int32_t missionId) const { return String(); }
    virtual bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const { return false; }
    virtual bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const { return false; }
    // The id of the level's first mission whose player start and story set
    // match; 0 when the level or such a mission is absent.
    virtual uint32_t FindMissionByStart(uint32_t levelId, int32_t playerStart, int32_t storySet) const { return 0; }
    // The ambient vignettes of a level (missionId 0) or of one of its
    // missions; false when it has none.
    virtual bool GetVignettes(uint32_t levelId, uint32_t missionId, Array<RulesVignetteSet>& sets) const {
        return false;
    }

    // The listed levels in list order.
    virtual uint32_t LevelCount() const { return 0; }
    // The id at index; 0 beyond the list.
    virtual uint32_t LevelIdAt(uint32_t index) const { return 0; }
    // Whether the list holds the id; 0 counts as held (no level chosen).
    virtual bool Contains(uint32_t levelId) const { return levelId == 0; }
    // The level whose resource path (or a mission's override) is the name;
    // 0 when none.
    virtual uint32_t FindByName(const char* name) const { return 0; }
    // The list's index of the id, -1 when absent.
    int32_t IndexOf(uint32_t levelId) const {
        for (uint32_t i = 0; i < LevelCount(); ++i)
            if (LevelIdAt(i) == levelId)
                return int32_t(i);
        return -1;
    }
};

// The installed list (never null: the defaults when none); Set answers the
// previously installed one (null: none).
const RulesLevelList& GetRulesLevelList();
const RulesLevelList* SetRulesLevelList(const RulesLevelList* list);
// The installed list, null when none.
const RulesLevelList* InstalledRulesLevelList();

}  // namespace Yx
