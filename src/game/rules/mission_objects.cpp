// Mission: what its data puts into the world. The mission objects (with a
// fixed mission's streaming focus), the object sets a phase alias names,
// each in a domain of its own, and the sets read back from saved state.
//
// Resources are asked for early: a set's clump is created and prefetched
// before any object data is resolved, and outgoing sets let go of their
// clumps only after the incoming ones hold theirs.
#include "core/trace.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/rules_application.h"
#include "navigation/object_data.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "resources/rs_clump.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"

namespace Yx {

namespace {

// The prefetch class of mission and set resources.
constexpr int kObjectPrefetchClass = 1;

TileManager* MissionTileManager() {
    Level* level = Level::Current();
    return level != nullptr ? level->GetTileManager() : nullptr;
}

// The names whose fixed missions stream around the origin without a focus.
bool CentresOnOriginByName(const Name& name) {
    return name == Name::Intern("SkirmishMission") || name == Name::Intern("Oxil");
}

// A new clump instance of data's resources with one user, prefetched; null
// when the data has no clump.
RsClumpInstance* MakePrefetchedClump(const RsRef<ObjectData>& data) {
    RsClumpInstance* clump = RsClumpInstance::Create(data);
    if (clump == nullptr)
        return nullptr;
    clump->AddRef(1);
    clump->Prefetch(kObjectPrefetchClass);
    return clump;
}

void DestroyClump(RsClumpInstance* clump) {
    if (clump == nullptr)
        return;
    clump->AddRef(-1);
    delete clump;
}

// The placed objects and occluders of data at origin in domain. Their
// handles are not collected: the domain keeps the entities, and nothing is
// allocated to hold handles that would be released at once.
void CreateObjects(const ObjectData& data, const vec3& origin, Domain* domain) {
    Level::CreatePlacedObjects(data.prototypes, origin, domain, nullptr);
    Level::CreateOccluders(data.occluders, origin, domain, nullptr);
}

}  // namespace

void Mission::_SpawnMissionObjects() {
    const MissionData* data = m_data.IsValid() ? m_data.Get() : nullptr;
    TileManager* tiles = MissionTileManager();
    if (data == nullptr || tiles == nullptr)
        return;
    if (data->missionType == kMT_Fixed) {
        if (data->missionFocusName.IsEmpty()) {
            if (CentresOnOriginByName(m_name))
                tiles->SetFixedCentre(vec3(0.0f, 0.0f, 0.0f));
        } else {
            Entity* focus = EntityWorld::FindNamed(data->missionFocusName);
            CoTransform* transform = focus != nullptr ? focus->GetCoTransform() : nullptr;
            if (transform != nullptr)
                tiles->SetFixedCentre(transform->GetAbsPosition());
            else if (focus == nullptr && data->missionFocusName == Name::Intern("Skirmish_MissionOrigin"))
                tiles->SetFixedCentre(vec3(0.0f, 0.0f, 0.0f));
        }
    }
    if (!data->missionObjects.IsValid())
        return;
    DestroyClump(m_objectsClump);
    m_objectsClump = MakePrefetchedClump(data->missionObjects);
    const ObjectData* objects = data->missionObjects.Get();
    if (objects == nullptr)
        return;
    if (!noLoadingScreen)
        GetRulesApplication().ShowLoadingScreen(true);
    CreateObjects(*objects, vec3(0.0f, 0.0f, 0.0f), m_domain);
}

Mission* Mission::NearestWithData() {
    for (Mission* mission = this; mission != nullptr; mission = mission->m_parent)
        if (mission->m_data.IsValid() && mission->m_data.Get() != nullptr)
            return mission;
    return nullptr;
}

void Mission::LoadDataState(const Name& state, const vec3& offset) {
    Mission* owner = NearestWithData();
    if (owner == nullptr)
        return;
    const MissionData& data = *owner->m_data.Get();
    if (const Array<Name>* wanted = data.phaseAliases.Find(state)) {
        Array<Name> outgoing(kMEMTAG_Gameplay);
        for (const auto& loaded : owner->m_loadedSets)
            if (wanted->Find(loaded.key) < 0)
                outgoing.PushBack(loaded.key);
        // Incoming sets hold their resources before outgoing ones let go.
        for (const Name& set : *wanted) {
            const RsRef<ObjectData>* objects = data.objectSets.Find(set);
            if (owner->m_loadedSets.Find(set) != nullptr || objects == nullptr || !objects->IsValid() ||
                owner->m_setClumps.Find(set) != nullptr)
                continue;
            if (RsClumpInstance* clump = MakePrefetchedClump(*objects))
                owner->m_setClumps.Insert(set, clump);
        }
        for (const Name& set : outgoing)
            owner->UnloadSet(set);
        for (const Name& set : *wanted)
            if (owner->m_loadedSets.Find(set) == nullptr)
                owner->LoadSet(set, offset);
    } else if (state.IsEmpty()) {
        Array<Name> loaded(kMEMTAG_Gameplay);
        for (const auto& entry : owner->m_loadedSets)
            loaded.PushBack(entry.key);
        for (const auto& entry : owner->m_setClumps)
            if (loaded.Find(entry.key) < 0)
                loaded.PushBack(entry.key);
        for (const Name& set : loaded)
            owner->UnloadSet(set);
    }
}

bool Mission::LoadSet(const Name& set, const vec3& offset) {
    const MissionData* data = m_data.Get();
    const RsRef<ObjectData>* reference = data != nullptr ? data->objectSets.Find(set) : nullptr;
    const ObjectData* objects = reference != nullptr && reference->IsValid() ? reference->Get() : nullptr;
    if (objects == nullptr)
        return false;
    auto* domain = new Domain(set);
    const vec3* setOffset = data->objectOffsets.Find(set);
    const vec3 position = setOffset != nullptr ? offset + *setOffset : offset;
    CreateObjects(*objects, position, domain);
    m_loadedSets.Insert(set, domain);
    return true;
}

void Mission::UnloadSet(const Name& set) {
    if (Domain* const* domain = m_loadedSets.Find(set)) {
        delete *domain;
        m_loadedSets.Remove(set);
    }
    if (RsClumpInstance* const* clump = m_setClumps.Find(set)) {
        DestroyClump(*clump);
        m_setClumps.Remove(set);
    }
}

void Mission::_RestoreLoadedSets() {
    const MissionData* data = m_data.Get();
    if (data == nullptr)
        return;
    // The domains read from saved state stand for the sets: each is made
    // again at its set's own offset (the offset a script passed is not
    // saved). A name the data does not know is dropped.
    Array<Name> sets(kMEMTAG_Gameplay);
    for (const auto& entry : m_loadedSets) {
        sets.PushBack(entry.key);
        delete entry.value;
    }
    m_loadedSets.Clear();
    for (const Name& set : sets) {
        const RsRef<ObjectData>* objects = data->objectSets.Find(set);
        if (objects == nullptr || !objects->IsValid()) {
            Trace::Printf(TT_Gameplay, TL_Warning, "Mission '%s': saved object set '%s' is not in its data; dropped",
                          m_name.CStr(), set.CStr());
            continue;
        }
        if (m_setClumps.Find(set) == nullptr)
            if (RsClumpInstance* clump = MakePrefetchedClump(*objects))
                m_setClumps.Insert(set, clump);
        LoadSet(set, vec3(0.0f, 0.0f, 0.0f));
    }
}

}  // namespace Yx
