// Mission: starting sub-missions, the tick, the outcomes, ending, removal
// and teardown, checkpoint requests and navigation blockers.
#include <algorithm>
#include <cstdint>

#include "core/quat.h"
#include "core/string.h"
#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_notification.h"
#include "game/rules/rules_application.h"
#include "navigation/object_data.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/script/script_object_args.h"
#include "physics/world/kit_physics_world.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_clump.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"

namespace Yx {

namespace {

// The parent's event of a child's end, by end reason.
constexpr const char* kSubMissionEvents[] = {"SubMissionInterrupted", "SubMissionFail", "SubMissionComplete",
                                             "SubMissionCancel"};
// The fade residual a mission with a domain leaves at its end (seconds).
constexpr float kEndFadeResidual = 0.3f;

// A checkpoint's place: the named entity's position with the ground height
// under it, and its rotation. False when there is no such entity.
bool FindCheckpointPlace(const char* entityName, vec3& position, quat& orientation) {
    // A null or empty name is treated as no entity, so callers can pass an optional script string
    // straight in. The outputs are written only on success.
    Entity* entity = entityName != nullptr && entityName[0] != '\0' ? FindEntityByName(entityName) : nullptr;
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return false;
    position = transform->GetAbsPosition();
    orientation = transform->GetAbsOrientation();
    float ground = 0.0f;
    // Only the height is replaced. Without a physics world, or with no ground found, the entity's
    // own y stays.
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    if (physics != nullptr && physics->GetGroundHeight(position, &ground))
        position.y = ground;
    return true;
}

// Null when any link is missing: no simulation manager, a level of another class, or no level at
// all.
TileManager* GameTileManager() {
    SimulationManager* manager = SimulationManager::Get();
    Level* level = manager != nullptr ? dynamic_cast<Level*>(manager->Level()) : nullptr;
    return level != nullptr ? level->GetTileManager() : nullptr;
}

}  // namespace

// ---- Starting.

Mission* Mission::StartSubMission(const Name& name, int32_t saveSlot, const char* saveDescription) {
    if (name.IsEmpty() || !IsPlainMissionName(name.CStr())) {
        Trace::Printf(TT_Gameplay, TL_Error, "Mission '%s': '%s' is not a mission name; not started", m_name.CStr(),
                      name.CStr());
        return nullptr;
    }
    // m_children is keyed by name, so a parent can hold one running child per name.
    if (FindChild(name) != nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "Mission '%s': a sub-mission '%s' runs already; not started again",
                      m_name.CStr(), name.CStr());
        return nullptr;
    }
    if (m_rules == nullptr || m_deletePending)
        return nullptr;
    BusyScope busy(*this);
    const MissionDataRef dataRef = MissionData::Find(name);
    const MissionData* data = dataRef.Get();
    // A parent runs one fixed child at a time: while fixed "A" runs, fixed "B" is refused but a
    // child of another type still starts. Only direct children are looked at, and a name without
    // mission data skips the test.
    if (data != nullptr && data->missionType == kMT_Fixed) {
        for (const auto& child : m_children) {
            if (child.value->m_type == kMT_Fixed) {
                Trace::Printf(TT_Gameplay, TL_Info, "Mission '%s': fixed mission '%s' runs; '%s' not started",
                              m_name.CStr(), child.key.CStr(), name.CStr());
                return nullptr;
            }
        }
    }
    Domain* domain = nullptr;
    if (data != nullptr) {
        // Only a mission with data gets a domain. It hangs below this mission's own domain or,
        // failing that, the nearest inherited one.
        domain = new Domain(data->missionName);
        Domain* nearest = m_domain != nullptr ? m_domain : GetInheritedDomain();
        if (nearest != nullptr)
            domain->SetParent(nearest);
    }
    Mission* child = m_rules->CreateMission(this, name, domain, dataRef);
    if (child == nullptr) {
        // When creation fails the domain still belongs to this function, so it is freed here.
        delete domain;
        return nullptr;
    }
    child->m_domainMadeByTree = domain != nullptr;
    if (!child->m_code.IsEmpty())
        child->RequestAbortCheckpoint(saveSlot, saveDescription);
    // The child's script ran meanwhile: it may have started one of that name,
    // or ended this node.
    if (FindChild(name) != nullptr || m_deletePending) {
        Trace::Printf(TT_Gameplay, TL_Error, "Mission '%s': '%s' was started meanwhile; not started again",
                      m_name.CStr(), name.CStr());
        // The child was never put in m_children, so it is detached and deleted directly rather
        // than through RemoveChild, and the parent gets no end event for it.
        child->m_parent = nullptr;
        Delete(child);
        return nullptr;
    }
    // From here on Tick and the removal functions can see the child, since they all go through
    // m_children.
    m_children.Set(name, child);
    return child;
}

// Makes up to two independent requests: a manual checkpoint if the mission's flag asks for it, and
// a saved game if saveSlot is above 0. A place that cannot be found is passed on as null pointers.
void Mission::RequestAbortCheckpoint(int32_t saveSlot, const char* saveDescription) {
    if (m_rules == nullptr)
        return;
    vec3 position;
    quat orientation;
    const char* abortPlace = ScriptString("AbortCheckpointLoc");
    if (isAbortCheckpoint) {
        // The fallback name is built from the code, so "M1" gives "M1_MissionStart". It is used
        // only when the script string is null; an empty string counts as given and finds no place.
        // The save below has no such fallback.
        const String startPlace = String::Format("%s_MissionStart", m_code.CStr());
        const bool found =
            FindCheckpointPlace(abortPlace != nullptr ? abortPlace : startPlace.CStr(), position, orientation);
        m_rules->SaveCheckpoint(GameRules::kCheckpoint_Manual, true, found ? &position : nullptr,
                                found ? &orientation : nullptr);
    }
    if (saveSlot > 0) {
        const bool found = FindCheckpointPlace(abortPlace, position, orientation);
        m_rules->SaveGame(saveSlot, m_code.CStr(), saveDescription, found ? &position : nullptr,
                          found ? &orientation : nullptr);
    }
}

// ---- The tick.

void Mission::Tick(float dt) {
    BusyScope busy(*this);
    WriteGameSyncTraceLine("Mission Tick");
    // First tick only. The status is still kMS_New while the start checkpoint is requested, and
    // becomes kMS_Active before any start script runs.
    if (m_status == kMS_Unstarted) {
        m_status = kMS_New;
        if (isCheckpoint && m_rules != nullptr)
            m_rules->SaveCheckpoint(GameRules::kCheckpoint_MissionStart, false, nullptr, nullptr);
        m_status = kMS_Active;
        Start(false, false);
    }
    // Deletion is put off to the next tick, so a notification that retires inside its own Update
    // is not freed under the loop below.
    for (MissionNotification* notification : m_retiredNotifications)
        delete notification;
    m_retiredNotifications.Clear();

    // Updates run over a copy because a handler may change the active list. The inline buffer
    // serves as the copy's initial storage.
    MissionNotification* notificationBuffer[kInlineNotifications];
    Array<MissionNotification*> notifications(notificationBuffer, kInlineNotifications, kMEMTAG_Gameplay);
    notifications.Append(m_activeNotifications.Data(), m_activeNotifications.Count());
    for (MissionNotification* notification : notifications)
        notification->Update(dt);

    // Tested after the start and the updates, since either may have run a script that ended this
    // mission.
    if (!m_ended) {
        // A handler may end and remove any mission: a child is touched only
        // while it is still registered under its name.
        const ChildCopy children(*this);
        for (const ChildEntry& entry : children) {
            Mission* child = entry.mission;
            if (!IsChildRegistered(entry.name, child))
                continue;
            child->Tick(dt);
            if (!IsChildRegistered(entry.name, child))
                continue;
            // The script's Tick follows the child's own tick, and is skipped for a child that
            // ended during it.
            if (!child->m_ended)
                child->CallScript("Tick", "f", double(dt));
            if (!IsChildRegistered(entry.name, child) || !child->m_ended)
                continue;
            // The reason has to be read before RemoveChild, which may delete the child.
            if (child->m_endReason == kMER_Cancelled && m_rules != nullptr)
                m_rules->RequestRecordRestore();
            RemoveChild(*child);
        }
    }
    WriteGameSyncTraceLine("Mission Tick End");
}

// Blockers are applied before the scripts run. The child's MissionStart comes first, then the
// parent's OnSubMissionStarted with the same two flags.
void Mission::Start(bool restored, bool wasActive) {
    BusyScope busy(*this);
    if (m_domain != nullptr)
        CollectNavigationBlockers();
    CallScript("MissionStart", "bb", int(restored), int(wasActive));
    if (m_parent != nullptr)
        m_parent->CallScript("OnSubMissionStarted", "sbb", m_name.CStr(), int(restored), int(wasActive));
}

// ---- Outcomes.

void Mission::Fail() {
    // Only records the reason and tells the script; the mission goes on until End. The reason is
    // set first so that a handler calling End from MissionFail already gets the failed case in
    // ApplyEnd.
    BusyScope busy(*this);
    m_endReason = kMER_Failed;
    CallScript("MissionFail", "");
}

void Mission::Cancel() {
    BusyScope busy(*this);
    m_endReason = kMER_Cancelled;
    CallScript("MissionCancel", "");
}

// The script hears of the completion before it is recorded and the checkpoint requested. A mission
// without a code stops after the script call.
void Mission::Complete() {
    BusyScope busy(*this);
    m_endReason = kMER_Completed;
    CallScript("MissionComplete", "");
    if (m_code.IsEmpty() || m_rules == nullptr)
        return;
    m_rules->SetMissionCompleted(m_code, !isPrimaryMission);
    vec3 position;
    quat orientation;
    const bool found = FindCheckpointPlace(ScriptString("CompleteCheckpointLoc"), position, orientation);
    m_rules->SaveCheckpoint(GameRules::kCheckpoint_MissionComplete, false, found ? &position : nullptr,
                            found ? &orientation : nullptr);
}

// ---- Ending and removal.

void Mission::ApplyEnd() {
    // Each reason has its own step, then all share MissionEnd. m_ended and the status change last,
    // so the mission does not yet count as ended while these scripts run.
    switch (m_endReason) {
        case kMER_Completed:
            m_completed = true;
            break;
        case kMER_Failed:
            if (m_rules != nullptr)
                m_rules->RequestTextRestore();
            break;
        case kMER_Interrupted:
            CallScript("MissionInterrupted", "");
            break;
        case kMER_Cancelled:
            break;
    }
    CallScript("MissionEnd", "");
    m_ended = true;
    m_status = kMS_Ended;
}

// With removeNow false the node stays registered, and the parent's next pass over it in Tick
// removes it because m_ended is set. With true the parent removes it at once, and the ended status
// keeps RemoveChild from applying the end twice.
void Mission::End(bool removeNow) {
    BusyScope busy(*this);
    ApplyEnd();
    if (removeNow && m_parent != nullptr)
        m_parent->RemoveSubMission(this);
}

// A root has no parent to remove it, so it runs the teardown itself. Sub-missions end before the
// root's own MissionEnd.
void Mission::EndAsRoot() {
    BusyScope busy(*this);
    EndAllSubMissions();
    End(false);
    Teardown();
}

void Mission::RemoveSubMission(Mission* child) {
    if (child != nullptr && child->m_parent == this && IsChildRegistered(child->m_name, child))
        RemoveChild(*child);
}

void Mission::RemoveChild(Mission& child) {
    // The scripts run below can ask for the same removal again; the flag turns that into a no-op.
    if (child.m_removing)
        return;
    BusyScope busy(*this);
    child.m_removing = true;
    {
        // This scope closes before Delete is reached, so the removal's own hold on the child does
        // not delay its deletion.
        BusyScope childBusy(child);
        if (child.m_status != kMS_Ended)
            child.ApplyEnd();
        child.Teardown();
    }
    // Nothing but this removal deletes a child while its m_removing is set,
    // so the child is alive here; Delete waits while an operation of the
    // child itself is still on the stack.
    Mission** entry = m_children.Find(child.m_name);
    // The pointer is compared as well as the name, so another mission now registered under that
    // name is left in place.
    if (entry != nullptr && *entry == &child)
        m_children.Remove(child.m_name);
    // Cleared only after Teardown, which needs the parent to report the child's end.
    child.m_parent = nullptr;
    Delete(&child);
}

void Mission::EndAllSubMissions() {
    BusyScope busy(*this);
    // RemoveChild changes m_children, and its scripts may remove siblings, hence the copy and the
    // check before each removal.
    const ChildCopy children(*this);
    for (const ChildEntry& entry : children)
        if (IsChildRegistered(entry.name, entry.mission))
            RemoveChild(*entry.mission);
}

// Puts the whole subtree back to interrupted, so a later end without a new outcome runs
// MissionInterrupted.
void Mission::ResetEndReasons() {
    m_endReason = kMER_Interrupted;
    for (auto& child : m_children)
        child.value->ResetEndReasons();
}

void Mission::Teardown() {
    // Children go first, so their end events reach this mission's script before its own event goes
    // to the parent. For a root this also catches sub-missions started by its MissionEnd script.
    EndAllSubMissions();
    RetireAllNotifications();
    // The end reason is used directly as the index, so the event table must keep the enum's order.
    if (m_parent != nullptr)
        m_parent->CallScript(kSubMissionEvents[m_endReason], "s", m_name.CStr());
    if (m_type == kMT_Fixed) {
        if (TileManager* tiles = GameTileManager()) {
            if (tiles->Mode() == 0)
                tiles->PrefetchObjectData();
            tiles->RequestMode(1);
        }
    }
    if (m_domain != nullptr) {
        if (SceneGraph* scene = SceneGraph::Get()) {
            scene->SetAlphaFadeout(false);
            float& residual = scene->Settings().fadeDelay;
            // Only ever lengthens the fade: 0.1 becomes 0.3, while 0.5 stays.
            residual = std::max(residual, kEndFadeResidual);
        }
        // The Game world's record too: a cutscene's fade wait reads it.
        if (CutsceneManager* cutscenes = CutsceneManager::Get())
            cutscenes->FadeGameWorldIn(kEndFadeResidual);
        // The domain goes before the unloads below, which act only on resources nobody references
        // any more. The collision shape is handled before the object data it is reached through.
        ReleaseDomain();
        if (m_data.IsLoaded()) {
            const MissionData* data = m_data.Get();
            if (data != nullptr && data->missionObjects.IsLoaded()) {
                if (const ObjectData* objects = data->missionObjects.Get())
                    objects->collisionShape.UnloadIfUnreferenced();
                data->missionObjects.UnloadIfUnreferenced();
            }
        }
        ReleaseNavigationBlockers();
    }
    DestroyClumps();
    PostTeardown();
    // The status stays kMS_Ended, and that is what RemoveChild tests, so clearing this flag does
    // not make the end run again.
    m_ended = false;
}

// ---- Navigation blockers.

void Mission::CollectNavigationBlockers() {
    NavigationSystem* navigation = m_rules != nullptr ? m_rules->GetNavigationSystem() : nullptr;
    if (navigation == nullptr || m_domain == nullptr || GetRulesStartupConfig().disablePathFinding ||
        m_domain->Entities().Count() == 0)
        return;
    // Emptied first so a refresh replaces the list instead of adding to it. The early return above
    // leaves the old list untouched.
    m_blockers.Clear();
    const uint32_t count = navigation->CollectBlockers(m_domain->Entities(), m_blockers);
    if (count > 0)
        navigation->ApplyBlockers(count, m_blockers.Data());
}

void Mission::RefreshNavigationBlockers() {
    // Only an active mission that already has blockers collects again, but the children are
    // visited whatever this mission's state.
    if (m_status == kMS_Active && !m_blockers.IsEmpty())
        CollectNavigationBlockers();
    for (auto& child : m_children)
        child.value->RefreshNavigationBlockers();
}

void Mission::ReleaseNavigationBlockers() {
    NavigationSystem* navigation = m_rules != nullptr ? m_rules->GetNavigationSystem() : nullptr;
    // A non-null navigation system implies non-null rules, so m_rules can be used here. If any
    // condition fails, the list is kept.
    if (m_blockers.IsEmpty() || navigation == nullptr || !m_rules->IsCheckpointSavingEnabled())
        return;
    navigation->QueueObstructionChanges(m_blockers.Data(), m_blockers.Count());
    // With the list empty, a second release queues nothing.
    m_blockers.Clear();
}

}  // namespace Yx
