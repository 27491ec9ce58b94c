// The playable levels and their missions, and the process-wide registry the
// rest of the program searches by level id, mission id and resource path.
//
// Cutscene references are kept as reference words (null kRsNullRef) until
// cutscenes are a resource type.
#pragma once
#include <cstdint>

#include "app/script_enum_export.h"
#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "core/tuple.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

struct AmbientVignettes;
struct DevMapEntry;
class Effect;

using MissionGate = Tuple<uint32_t, uint32_t>;

// Reflected records: read and written through their attribute lists, in
// the order declared.
struct MissionInfo : Object {
    YX_RECORD_DECLARE(MissionInfo)
public:
    static const AttributeList& GetAttributeList();

    uint32_t missionID = 0;
    LineCode name;
    String resourcePathOverride;
    String luaScriptOverride;
    TextureRef victoryScreenOverride;
    TextureRef defeatScreenOverride;
    TextureRef victoryScreenBlurOverride;
    TextureRef defeatScreenBlurOverride;
    RsRef<Effect> projection;
    Array<LineCode> bulletPoints;
    PlayerStartType playerStart = kPST_NONE;
    int32_t storySet = -1;
    uint32_t minRank = 0;
    uint32_t xpValue = 0;
    uint32_t gold = 80;
    uint32_t silver = 50;
    Name movie;
    bool credits = false;
    Array<MissionGate> gates;
    RsRef<AmbientVignettes> vignettes;
    bool survival = false;
    Array<Name> loadingTips;
};

struct LevelInfo : Object {
    YX_RECORD_DECLARE(LevelInfo)
public:
    static const AttributeList& GetAttributeList();

    uint32_t levelID = 0;
    LineCode name;
    LineCode description;
    TextureRef thumbnail;
    TextureRef victoryScreen;
    TextureRef defeatScreen;
    TextureRef victoryScreenBlur;
    TextureRef defeatScreenBlur;
    String debugName;  // set only for levels added at run time
    String resourcePath;
    String luaScript;
    DeterminismMode determinism = kDM_Deterministic;
    bool devOnly = false;
    bool useHighMips = false;
    Array<MissionInfo> missions;
    RsRef<AmbientVignettes> vignettes;
    Array<Name> loadingTips;
    bool putAtFrontOfFlashLevelList = false;
    bool onlySuggestIfOriginalGameFinished = false;
    String flashName;

    // First mission with that id, or null.
    const MissionInfo* FindMission(uint32_t missionId) const;
    // The id at that position, 0 when out of range.
    uint32_t MissionIdAt(int32_t position) const;
    int32_t IndexOfMission(uint32_t missionId) const;
};

// The level-list resource record (".Lvls").
struct LevelList : Object {
    YX_RECORD_DECLARE(LevelList)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<LevelInfo> levels;
    Array<Name> loadingTips;
};

// Ambient vignettes of a level (played by the game layer). Cutscene
// references are words until cutscenes exist.
struct AmbientVignette : Object {
    YX_RECORD_DECLARE(AmbientVignette)
public:
    static const AttributeList& GetAttributeList();

    Array<uint32_t> vignetteInstances;
    uint32_t minToPlay = 0;
    uint32_t maxToPlay = 0;
};

struct VignetteSet : Object {
    YX_RECORD_DECLARE(VignetteSet)
public:
    static const AttributeList& GetAttributeList();

    Array<AmbientVignette> vignettes;
    Array<Name> locators;
};

struct AmbientVignettes : Object {
    YX_RECORD_DECLARE(AmbientVignettes)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<VignetteSet> vignetteSets;
};

// Registers PlayerStartType (sim/game_enums.h) with the enum names (done
// during static initialisation; repeating it changes nothing). DeterminismMode is
// registered with the application's enumerations.
void RegisterLevelEnums();

inline constexpr const char* kMainLevelList = "Gameplay/Levels/Levels.Lvls";

// Ids from here up belong to levels added at run time.
inline constexpr uint32_t kFirstAddedLevelId = 4096;

class LevelRegistry {
public:
    // Answers the main level list, or null when it cannot be had (invalid
    // reference, failed load). The default loads kMainLevelList; the session
    // layer installs its own.
    using MainListSource = const LevelList* (*)();
    static MainListSource SetMainListSource(MainListSource source);

    // The process-wide registry; null outside Create/Destroy.
    static LevelRegistry* Get();
    static LevelRegistry* Create();
    static void Destroy();

    // Rebuilds Levels: the non-dev levels of the main list in list order,
    // then every added level (after them, so that main-list positions hold).
    void LoadAll();
    // Adds a dev level unless a level with that id is already known.
    void AddLevel(uint32_t levelId, const char* debugName, const char* resourcePath, const char* luaScript,
                  DeterminismMode determinism);

    // The configured extra levels, the i-th with id 4096 + i. A determinism
    // number outside the modes is taken as mixed (logged).
    void AddConfiguredLevels(const Array<DevMapEntry>& entries);

    const LevelInfo* FindLevel(uint32_t levelId) const;
    // The path of the level the rules load for a map and mission: the
    // mission's override when it has one, else the level's resource path;
    // empty for an unknown level.
    String LevelPath(int32_t levelId, int32_t missionId) const;
    // True for id 0 as well.
    bool Contains(uint32_t levelId) const;
    int32_t IndexOf(uint32_t levelId) const;
    void CollectIds(Array<uint32_t>& ids) const;
    // The id of the level whose (or whose mission's) resource path matches,
    // ignoring case; an unknown name is added once as a new level, with the
    // first free id from 4096 + the number of added levels.
    uint32_t FindByName(const char* name);
    uint32_t FindMissionByStart(uint32_t levelId, PlayerStartType start, int32_t storySet) const;
    // Empty when the list has map and its mission; else one line saying why
    // not, with the maps and missions it has: "map 1 has no mission 9; the
    // level list has map 1 (missions 1, 2, 3), map 4 (the lobby)". The lobby
    // (lobbyLevelId) has no mission to go to.
    String UnknownMissionText(int32_t map, int32_t mission, uint32_t lobbyLevelId) const;

    const Array<LevelInfo>& Levels() const { return m_levels; }
    const Array<LevelInfo>& AddedLevels() const { return m_addedLevels; }
    const Array<Name>& LoadingTips() const { return m_loadingTips; }

private:
    bool IsKnownId(uint32_t levelId) const;

    Array<LevelInfo> m_addedLevels;
    Array<LevelInfo> m_levels;
    Array<Name> m_loadingTips;
};

}  // namespace Yx
