/*
 * Describes the level, mission and vignette records to the text reader and keeps the registry of
 * playable levels. LoadAll gets the main list through a replaceable source function, copies its
 * non-dev levels into m_levels and appends those held in m_addedLevels. The public look-ups search
 * m_levels from the front, so they see an added level once LoadAll has run. FindByName runs
 * LoadAll itself when it adds a level; AddLevel and AddConfiguredLevels leave that to the caller.
 */
#include "app/level_registry.h"

#include "app/app_config.h"
#include "core/c_text.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "effects/effect.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_ref.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// The reference is a temporary, but the list stays loaded without it, as resources are not
// unloaded for lack of references. LoadAll copies what it needs straight away.
const LevelList* LoadMainList() { return RsRef<LevelList>::Resolve(kMainLevelList).Get(); }

// Initialised with a constant, so the default is in place before any dynamic initialiser runs.
// LoadAll accepts null here and then has no main list.
LevelRegistry::MainListSource g_mainListSource = &LoadMainList;
// Owned here: made by Create, deleted by Destroy.
LevelRegistry* g_registry = nullptr;

}  // namespace

YX_RECORD_DEFINE(MissionInfo)
YX_RECORD_DEFINE(LevelInfo)
YX_RECORD_DEFINE(LevelList)
YX_RECORD_DEFINE(AmbientVignette)
YX_RECORD_DEFINE(VignetteSet)
YX_RECORD_DEFINE(AmbientVignettes)

void RegisterLevelEnums() { RegisterPlayerStartTypeEnum(); }

const AttributeList& MissionInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MissionInfo, Object>([](AttributeDeclarer<MissionInfo>& d) {
        RegisterLevelEnums();  // PlayerStart is read by name
        d.Member("MissionID", &MissionInfo::missionID);
        d.Member("Name", &MissionInfo::name);
        d.Member("ResourcePathOverride", &MissionInfo::resourcePathOverride);
        d.Member("LuaScriptOverride", &MissionInfo::luaScriptOverride);
        d.Member("VictoryScreenOverride", &MissionInfo::victoryScreenOverride);
        d.Member("DefeatScreenOverride", &MissionInfo::defeatScreenOverride);
        d.Member("VictoryScreenBlurOverride", &MissionInfo::victoryScreenBlurOverride);
        d.Member("DefeatScreenBlurOverride", &MissionInfo::defeatScreenBlurOverride);
        d.Member("Projection", &MissionInfo::projection);
        d.Member("BulletPoints", &MissionInfo::bulletPoints);
        d.Member("PlayerStart", &MissionInfo::playerStart);
        d.Member("StorySet", &MissionInfo::storySet);
        d.Member("MinRank", &MissionInfo::minRank);
        d.Member("XPValue", &MissionInfo::xpValue);
        d.Member("Gold", &MissionInfo::gold);
        d.Member("Silver", &MissionInfo::silver);
        d.Member("Movie", &MissionInfo::movie);
        d.Member("Credits", &MissionInfo::credits);
        d.Member("Gates", &MissionInfo::gates);
        d.Member("Vignettes", &MissionInfo::vignettes);
        d.Member("Survival", &MissionInfo::survival);
        d.Member("LoadingTips", &MissionInfo::loadingTips);
    });
}

// debugName has no entry, so it is not part of the record's text; AddLevel fills it in for levels
// added at run time.
const AttributeList& LevelInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LevelInfo, Object>([](AttributeDeclarer<LevelInfo>& d) {
        d.Member("LevelID", &LevelInfo::levelID);
        d.Member("Name", &LevelInfo::name);
        d.Member("Description", &LevelInfo::description);
        d.Member("Thumbnail", &LevelInfo::thumbnail);
        d.Member("VictoryScreen", &LevelInfo::victoryScreen);
        d.Member("DefeatScreen", &LevelInfo::defeatScreen);
        d.Member("VictoryScreenBlur", &LevelInfo::victoryScreenBlur);
        d.Member("DefeatScreenBlur", &LevelInfo::defeatScreenBlur);
        d.Member("ResourcePath", &LevelInfo::resourcePath);
        d.Member("LuaScript", &LevelInfo::luaScript);
        // The names of DeterminismMode are not registered here, as MissionInfo does for
        // PlayerStart; the application's enumerations take care of them.
        d.Member("Determinism", &LevelInfo::determinism);
        d.Member("DevOnly", &LevelInfo::devOnly);
        d.Member("UseHighMips", &LevelInfo::useHighMips);
        d.Member("Missions", &LevelInfo::missions);
        d.Member("Vignettes", &LevelInfo::vignettes);
        d.Member("LoadingTips", &LevelInfo::loadingTips);
        d.Member("PutAtFrontOfFlashLevelList", &LevelInfo::putAtFrontOfFlashLevelList);
        d.Member("OnlySuggestIfOriginalGameFinished", &LevelInfo::onlySuggestIfOriginalGameFinished);
        d.Member("FlashName", &LevelInfo::flashName);
    });
}

const AttributeList& LevelList::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LevelList, Object>([](AttributeDeclarer<LevelList>& d) {
        d.Member("Levels", &LevelList::levels);
        d.Member("LoadingTips", &LevelList::loadingTips);
    });
}

const AttributeList& AmbientVignette::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AmbientVignette, Object>([](AttributeDeclarer<AmbientVignette>& d) {
        d.Member("VignetteInstances", &AmbientVignette::vignetteInstances);
        d.Member("MinToPlay", &AmbientVignette::minToPlay);
        d.Member("MaxToPlay", &AmbientVignette::maxToPlay);
    });
}

const AttributeList& VignetteSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<VignetteSet, Object>([](AttributeDeclarer<VignetteSet>& d) {
        d.Member("Vignettes", &VignetteSet::vignettes);
        d.Member("Locators", &VignetteSet::locators);
    });
}

const AttributeList& AmbientVignettes::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AmbientVignettes, Object>(
        [](AttributeDeclarer<AmbientVignettes>& d) { d.Member("VignetteSets", &AmbientVignettes::vignetteSets); });
}

// Declared sizes seed the type hash; they and the versions are those the
// types' munged files carry.
Rs_Descriptor& LevelList::StaticRsDescriptor() {
    // 24 is the declared size and 3 the data version. Both have to stay in step with the munged
    // files, whatever the C++ size of LevelList becomes.
    static Rs_Descriptor descriptor{"LevelList",
                                    "Lvls",
                                    "The playable levels and their missions",
                                    24,
                                    kRsCategoryGameData,
                                    0,
                                    3,
                                    kRsKindTextRecord,
                                    &RsRecordManager<LevelList>(kMEMTAG_Level)};
    static Rs_Descriptor& registered = RsTextRecord<LevelList, RsTextForm::Record>::Register(descriptor);
    return registered;
}

Rs_Descriptor& AmbientVignettes::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"AmbientVignettes",
                                    "AmVig",
                                    "Ambient cutscenes a level plays",
                                    12,
                                    kRsCategoryGameData,
                                    0,
                                    1,
                                    kRsKindTextRecord,
                                    &RsRecordManager<AmbientVignettes>(kMEMTAG_Level)};
    static Rs_Descriptor& registered = RsTextRecord<AmbientVignettes, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Binding these references makes the first calls, which registers both types during static
// initialisation.
[[maybe_unused]] static const Rs_Descriptor& s_levelListDescriptor = LevelList::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_vignettesDescriptor = AmbientVignettes::StaticRsDescriptor();

// The pointer leads into this level's missions array and is good as long as that array is left
// unchanged.
const MissionInfo* LevelInfo::FindMission(uint32_t missionId) const {
    const int32_t index = IndexOfMission(missionId);
    return index < 0 ? nullptr : &missions[uint32_t(index)];
}

// 0 doubles as "no mission": a mission whose id was left at its default gives the same answer as a
// position out of range.
uint32_t LevelInfo::MissionIdAt(int32_t position) const {
    return position >= 0 && uint32_t(position) < missions.Count() ? missions[uint32_t(position)].missionID : 0;
}

int32_t LevelInfo::IndexOfMission(uint32_t missionId) const {
    for (uint32_t i = 0; i < missions.Count(); ++i)
        if (missions[i].missionID == missionId)
            return int32_t(i);
    return -1;
}

// The previous source is returned so that a caller can put it back. Levels already loaded stay as
// they are until the next LoadAll.
LevelRegistry::MainListSource LevelRegistry::SetMainListSource(MainListSource source) {
    const MainListSource previous = g_mainListSource;
    g_mainListSource = source;
    return previous;
}
YX_SEAM("LevelRegistry::SetMainListSource", "app", g_mainListSource != nullptr);

LevelRegistry* LevelRegistry::Get() { return g_registry; }

// A second call returns the existing registry with its levels intact. A new one is empty until
// levels are added and LoadAll is run.
LevelRegistry* LevelRegistry::Create() {
    if (g_registry == nullptr)
        g_registry = new LevelRegistry;
    return g_registry;
}

// Does nothing harmful without a registry, as deleting null is allowed. Pointers obtained from
// FindLevel end with the registry.
void LevelRegistry::Destroy() {
    delete g_registry;
    g_registry = nullptr;
}

// Lists the known maps first, then tests in order: is the map known, is it the lobby, does it have
// the mission. The first test that fails picks the sentence.
String LevelRegistry::UnknownMissionText(int32_t map, int32_t mission, uint32_t lobbyLevelId) const {
    String known;
    for (const LevelInfo& level : m_levels) {
        known.Append(known.IsEmpty() ? "" : ", ");
        known.Append(String::Format("map %u", level.levelID).CStr());
        // The lobby is marked as such in place of a mission list, hence the early continue.
        if (level.levelID == lobbyLevelId) {
            known.Append(" (the lobby)");
            continue;
        }
        String missions;
        for (const MissionInfo& info : level.missions)
            missions.Append(String::Format("%s%u", missions.IsEmpty() ? "" : ", ", info.missionID).CStr());
        known.Append(String::Format(" (missions %s)", missions.IsEmpty() ? "none" : missions.CStr()).CStr());
    }
    // Map 0 and negative numbers count as unknown here, although Contains accepts 0. The sign test
    // also keeps a negative number from turning into a large unsigned id.
    const LevelInfo* level = map > 0 ? FindLevel(uint32_t(map)) : nullptr;
    if (level == nullptr)
        return String::Format("the level list has no map %d; it has %s", map, known.CStr());
    // Tested before the mission, so the lobby gets its own sentence whatever mission number was
    // asked for.
    if (level->levelID == lobbyLevelId)
        return String::Format("map %d is the lobby, which has no missions; the level list has %s", map, known.CStr());
    // Without the sign test, -1 would be looked up as id 4294967295.
    if (mission < 0 || level->FindMission(uint32_t(mission)) == nullptr)
        return String::Format("map %d has no mission %d; the level list has %s", map, mission, known.CStr());
    return String();
}

String LevelRegistry::LevelPath(int32_t levelId, int32_t missionId) const {
    const LevelInfo* level = levelId >= 0 ? FindLevel(uint32_t(levelId)) : nullptr;
    if (level == nullptr)
        return String();
    // A negative or unknown mission falls through to the level's path. Example: for a level with
    // path "A" whose mission 3 overrides it with "B", mission 3 gives "B" and mission -1 gives
    // "A". A matching mission without an override does not end the search.
    for (const MissionInfo& mission : level->missions)
        if (missionId >= 0 && mission.missionID == uint32_t(missionId) && !mission.resourcePathOverride.IsEmpty())
            return mission.resourcePathOverride;
    return level->resourcePath;
}

void LevelRegistry::LoadAll() {
    // Ends the life of pointers that FindLevel returned earlier, so callers have to look their
    // levels up again after a reload.
    m_levels.Clear();
    const LevelList* list = g_mainListSource != nullptr ? g_mainListSource() : nullptr;
    if (list != nullptr) {
        // Example: main list 1, 2 (dev) and 3 with added level 4096 gives 1, 3, 4096.
        for (const LevelInfo& level : list->levels)
            if (!level.devOnly)
                m_levels.PushBack(level);
        // Replaced only when a list was obtained; otherwise the tips of the previous load remain.
        m_loadingTips = list->loadingTips;
    }
    // devOnly is not tested here, as AddLevel sets it on its levels and they would all be dropped.
    // An added level whose id is already in m_levels is passed over, so the main list's level
    // keeps the id.
    for (const LevelInfo& level : m_addedLevels)
        if (IndexOf(level.levelID) < 0)
            m_levels.PushBack(level);
}

// Both arrays are searched, because an added level is missing from m_levels until the next
// LoadAll.
bool LevelRegistry::IsKnownId(uint32_t levelId) const {
    if (IndexOf(levelId) >= 0)
        return true;
    for (const LevelInfo& added : m_addedLevels)
        if (added.levelID == levelId)
            return true;
    return false;
}

// The first level with an id wins and a later call with that id changes nothing. Null texts become
// empty strings, and the new level has no missions.
void LevelRegistry::AddLevel(uint32_t levelId, const char* debugName, const char* resourcePath, const char* luaScript,
                             DeterminismMode determinism) {
    if (IsKnownId(levelId))
        return;
    LevelInfo level;
    level.levelID = levelId;
    level.debugName = String(debugName != nullptr ? debugName : "");
    level.resourcePath = String(resourcePath != nullptr ? resourcePath : "");
    level.luaScript = String(luaScript != nullptr ? luaScript : "");
    level.determinism = determinism;
    level.devOnly = true;
    m_addedLevels.PushBack(level);
}

void LevelRegistry::AddConfiguredLevels(const Array<DevMapEntry>& entries) {
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const DevMapEntry& entry = entries[i];
        DeterminismMode mode = DeterminismMode(entry.determinismMode);
        // The raw number is compared with the first and last mode, both accepted; anything outside
        // is logged and replaced before it reaches AddLevel.
        if (entry.determinismMode < kDM_Deterministic || entry.determinismMode > kDM_MixedDeterminism) {
            Trace::Printf(TT_Default, TL_Warning, "devMaps entry %u (%s): determinism %d is not a mode; mixed taken", i,
                          entry.debugName.CStr(), entry.determinismMode);
            mode = kDM_MixedDeterminism;
        }
        // The id comes from the position in the configuration: entry 2 gets 4098. Reordering the
        // entries therefore changes their ids, and repeating the call with the same entries adds
        // nothing.
        AddLevel(kFirstAddedLevelId + i, entry.debugName.CStr(), entry.resourcePath.CStr(), entry.scriptPath.CStr(),
                 mode);
    }
}

// The pointer leads into m_levels and holds until the next LoadAll, including the one FindByName
// may run.
const LevelInfo* LevelRegistry::FindLevel(uint32_t levelId) const {
    const int32_t index = IndexOf(levelId);
    return index < 0 ? nullptr : &m_levels[uint32_t(index)];
}

// Since 0 passes without a search, a true answer does not promise that FindLevel returns a level.
bool LevelRegistry::Contains(uint32_t levelId) const { return levelId == 0 || IndexOf(levelId) >= 0; }

int32_t LevelRegistry::IndexOf(uint32_t levelId) const {
    for (uint32_t i = 0; i < m_levels.Count(); ++i)
        if (m_levels[i].levelID == levelId)
            return int32_t(i);
    return -1;
}

// Earlier contents are dropped but their storage is reused. The ids follow the order of Levels, so
// ids[i] belongs to Levels()[i].
void LevelRegistry::CollectIds(Array<uint32_t>& ids) const {
    ids.ClearKeepStorage();
    for (const LevelInfo& level : m_levels)
        ids.PushBack(level.levelID);
}

uint32_t LevelRegistry::FindByName(const char* name) {
    // Null is treated as empty text, which gives the comparisons below a string to work on.
    if (name == nullptr)
        name = "";
    for (const LevelInfo& level : m_levels) {
        if (StrIEquals(level.resourcePath.CStr(), name))
            return level.levelID;
        for (const MissionInfo& mission : level.missions)
            if (StrIEquals(mission.resourcePathOverride.CStr(), name))
                return level.levelID;
    }
    // An id the main list already uses would name that level instead.
    uint32_t id = kFirstAddedLevelId + m_addedLevels.Count();
    // With two added levels the search starts at 4098 and, if that is taken, goes on to 4099. It
    // ends on an id that AddLevel will not turn down.
    while (IsKnownId(id))
        ++id;
    // The name also becomes the resource path, so the next search for it finds this level instead
    // of adding another.
    AddLevel(id, name, name, "", kDM_MixedDeterminism);
    // Makes the new level visible to look-ups at once. It also asks the list source again and
    // rebuilds m_levels.
    LoadAll();
    return id;
}

// Both values must match exactly: a storySet of -1 finds missions that kept that default and does
// not stand for any set. The first match in list order wins; 0 means an unknown level or no match.
uint32_t LevelRegistry::FindMissionByStart(uint32_t levelId, PlayerStartType start, int32_t storySet) const {
    const LevelInfo* level = FindLevel(levelId);
    if (level == nullptr)
        return 0;
    for (const MissionInfo& mission : level->missions)
        if (mission.playerStart == start && mission.storySet == storySet)
            return mission.missionID;
    return 0;
}

}  // namespace Yx
