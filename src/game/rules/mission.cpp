// Mission: construction and destruction, the reflected attributes, the
// lookups, domains, notifications, objectives and the tree's printout.
#include "game/rules/mission.h"

#include "core/trace.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission_notification.h"
#include "object/entity/domain.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "resources/rs_clump.h"

namespace Yx {

YX_RTTI_DEFINE(Mission, RTTIObject)

void RegisterMissionStatusNames() {
    YX_REGISTER_ENUM(kMS_Unstarted);
    YX_REGISTER_ENUM(kMS_New);
    YX_REGISTER_ENUM(kMS_Active);
    YX_REGISTER_ENUM(kMS_Ended);
}

// Every attribute but "Objectives" is saved state (the writers' mask,
// kATTR_Write).
const AttributeList& Mission::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Mission, RTTIObject>([](AttributeDeclarer<Mission>& d) {
        // The rules and the parent link are not listed, so reading a node leaves both null;
        // SetRulesOfSubtree supplies them afterwards.
        d.Member("MissionName", &Mission::m_name);
        d.Member("Type", &Mission::m_type);
        d.Member("ActiveChildren", &Mission::m_children);
        d.Member("Objectives", &Mission::m_objectives).ClearFlags(kATTR_Write);
        d.Member("LoadedSets", &Mission::m_loadedSets);
        d.Member("Completed", &Mission::m_completed);
        d.Member("Optional", &Mission::m_optional);
        d.Member("MissionStatus", &Mission::m_status);
    });
}

Mission::Mission() = default;

Mission::Mission(GameRules* rules, Mission* parent, const Name& name, Domain* domain, const MissionDataRef& data)
    : m_name(name), m_data(data), m_domain(domain), m_rules(rules), m_parent(parent) {
    if (const MissionData* missionData = data.Get()) {
        m_type = missionData->missionType;
        m_optional = missionData->optional;
    }
    LoadScript();
    PrefetchScriptResources();
    _SpawnMissionObjects();
}

Mission::~Mission() {
    // The link is cleared first because Delete only marks a child that is busy: such a child
    // outlives this node and would otherwise climb to a destroyed parent.
    for (auto& child : m_children) {
        child.value->m_parent = nullptr;
        Delete(child.value);
    }
    m_children.Clear();
    for (auto& set : m_loadedSets)
        delete set.value;
    m_loadedSets.Clear();
    // Retiring moves each notification into the second list, so the one loop below deletes those
    // retired earlier and those still active, each once.
    while (!m_activeNotifications.IsEmpty())
        RetireNotification(m_activeNotifications.Back());
    for (MissionNotification* notification : m_retiredNotifications)
        delete notification;
    m_retiredNotifications.Clear();
    ReleaseDomain();
    DestroyClumps();
    m_scriptTable.Release();
    if (m_scriptRef >= 0 && m_scriptState != nullptr)
        luaL_unref(m_scriptState, LUA_REGISTRYINDEX, m_scriptRef);
    m_scriptRef = -1;
}

void Mission::Delete(Mission* mission) {
    if (mission == nullptr)
        return;
    // A busy node still exists after this call, and its outermost BusyScope deletes it.
    if (mission->m_busy > 0)
        mission->m_deletePending = true;
    else
        delete mission;
}

Mission::BusyScope::~BusyScope() {
    // With two nested scopes the inner exit takes the count from 2 to 1 and keeps the node; the
    // outer exit reaches 0 and deletes it. Code after the outermost scope must not touch the node.
    if (--m_mission.m_busy == 0 && m_mission.m_deletePending)
        delete &m_mission;
}

// ---- Lookups.

Mission* Mission::FindChild(const Name& name) const {
    Mission* const* child = m_children.Find(name);
    return child != nullptr ? *child : nullptr;
}

// Compares pointers without reading through child, so it can be asked about a child that may
// already be deleted. A different node now registered under the same name answers false.
bool Mission::IsChildRegistered(const Name& name, const Mission* child) const {
    return child != nullptr && FindChild(name) == child;
}

// This node when its field equals key, else the child registered under key,
// else the first find of the children.
Mission* Mission::FindByField(const Name Mission::*field, const Name& key) {
    // The child lookup goes by registered name whichever field is searched, so FindByCode also
    // answers a child named like the code. An empty code matches this node at once when it has no
    // code itself.
    if (this->*field == key)
        return this;
    if (Mission* child = FindChild(key))
        return child;
    for (auto& child : m_children)
        if (Mission* found = child.value->FindByField(field, key))
            return found;
    return nullptr;
}

Mission* Mission::FindByName(const Name& name) { return FindByField(&Mission::m_name, name); }

Mission* Mission::FindByCode(const Name& code) { return FindByField(&Mission::m_code, code); }

// An end reason of kMER_Interrupted means no outcome was chosen yet, so a child that has completed
// or failed is passed over even while it is still registered.
Mission* Mission::GetGoMission() const {
    for (const auto& child : m_children)
        if (child.value->isGoMission && child.value->m_endReason == kMER_Interrupted)
            return child.value;
    return nullptr;
}

// Unlike GetActiveMission, this accepts optional children and does not descend below the direct
// ones.
Mission* Mission::GetExclusiveMission() const {
    for (const auto& child : m_children) {
        const Mission& c = *child.value;
        if (!c.isGoMission && !c.isPersistent && c.m_endReason == kMER_Interrupted)
            return child.value;
    }
    return nullptr;
}

Mission* Mission::GetActiveMission() const {
    if (IsPersistentInChain())
        return nullptr;
    for (const auto& child : m_children) {
        const Mission& c = *child.value;
        if (c.m_endReason != kMER_Interrupted || c.m_optional || c.isPersistent)
            continue;
        // The first child that qualifies decides, and its later siblings are not tried. With A
        // under this node and B under A, both qualifying, the answer is B; without B it is A.
        Mission* deeper = c.GetActiveMission();
        return deeper != nullptr ? deeper : child.value;
    }
    return nullptr;
}

Mission* Mission::GetPrimaryMission() const {
    // The climb does not stop at this node, so the answer can be this node or one of its
    // ancestors. Without an active mission below, it is null even if this node is primary.
    for (Mission* mission = GetActiveMission(); mission != nullptr; mission = mission->m_parent)
        if (mission->isPrimaryMission)
            return mission;
    return nullptr;
}

bool Mission::IsPersistentInChain() const {
    for (const Mission* mission = this; mission != nullptr; mission = mission->m_parent)
        if (mission->isPersistent)
            return true;
    return false;
}

Domain* Mission::GetInheritedDomain() const {
    for (const Mission* mission = m_parent; mission != nullptr; mission = mission->m_parent)
        if (mission->m_domain != nullptr)
            return mission->m_domain;
    return nullptr;
}

// ---- Domains.

void Mission::ReleaseDomain() {
    Domain* domain = m_domain;
    if (domain == nullptr)
        return;
    // Cleared before anything else, so a second release returns early. The IsRemoved test likewise
    // keeps a domain that was already taken out of the name table from being taken out again.
    m_domain = nullptr;
    if (!domain->IsRemoved()) {
        domain->SetRemoved(true);
        domain->_RemoveFromNameTable();
    }
    // Its entities live on (scripts clear them with game.ClearDomain); the
    // rules delete the domain when the game ends. A domain the rules made
    // stays theirs.
    if (m_domainMadeByTree && m_rules != nullptr)
        m_rules->KeepReleasedDomain(domain);
    // SetDomain leaves this flag alone, so it is reset here; a domain set later would otherwise be
    // handed to the rules as one the tree made.
    m_domainMadeByTree = false;
}

// Also repairs the parent link of every node below this one; this node's own parent is left to the
// caller.
void Mission::SetRulesOfSubtree(GameRules* rules) {
    m_rules = rules;
    for (auto& child : m_children) {
        child.value->m_parent = this;
        child.value->SetRulesOfSubtree(rules);
    }
}

// ---- Notifications.

void Mission::AddNotification(MissionNotification* notification) {
    // A notification is held at most once. RetireNotification removes a single entry, so a
    // duplicate would stay active and point to freed memory once the retired one is deleted.
    if (notification != nullptr && m_activeNotifications.Find(notification) < 0)
        m_activeNotifications.PushBack(notification);
}

void Mission::RetireNotification(MissionNotification* notification) {
    const int32_t at = notification != nullptr ? m_activeNotifications.Find(notification) : -1;
    if (at < 0)
        return;
    m_activeNotifications.RemoveAt(uint32_t(at));
    m_retiredNotifications.PushBack(notification);
}

void Mission::RetireAllNotifications() {
    // Each pass shortens the active list by one, which ends the loop; the notifications stay
    // allocated in the retired list.
    while (!m_activeNotifications.IsEmpty())
        RetireNotification(m_activeNotifications.Back());
}

bool Mission::HasNotification(const MissionNotification* notification) const {
    return notification != nullptr && m_activeNotifications.Find(const_cast<MissionNotification*>(notification)) >= 0;
}

// ---- Objectives and clumps.

int32_t Mission::AddObjective(const char* text) {
    ObjectiveData objective;
    objective.text = String(text != nullptr ? text : "");
    const int32_t index = int32_t(m_objectives.Count());
    m_objectives.PushBack(objective);
    return index;
}

void Mission::CompleteObjective(int32_t index) {
    if (index >= 0 && uint32_t(index) < m_objectives.Count())
        m_objectives[uint32_t(index)].completed = true;
}

void Mission::RemoveObjective(int32_t index) {
    // Removing one of three objectives leaves only indices 0 and 1, so an index kept from
    // AddObjective may afterwards name another objective or none.
    if (index >= 0 && uint32_t(index) < m_objectives.Count())
        m_objectives.RemoveAt(uint32_t(index));
}

void Mission::AddCutsceneClump(RsClumpInstance* clump) {
    if (clump != nullptr)
        m_cutsceneClumps.PushBack(clump);
}

const RsClumpInstance* Mission::ScriptClump() const {
    RsClumpInstance* const* clump = m_scriptClumps.Find(m_name);
    return clump != nullptr ? *clump : nullptr;
}

void Mission::DestroyClumps() {
    delete m_objectsClump;
    m_objectsClump = nullptr;
    for (auto& clump : m_scriptClumps)
        delete clump.value;
    m_scriptClumps.Clear();
    for (auto& clump : m_setClumps) {
        // The set clumps give back one reference before deletion, a step the other clumps here do
        // not take.
        clump.value->AddRef(-1);
        delete clump.value;
    }
    m_setClumps.Clear();
    for (RsClumpInstance* clump : m_cutsceneClumps)
        delete clump;
    m_cutsceneClumps.Clear();
}

void Mission::PrintTree(int32_t depth) const {
    char tabs[64];
    // Leaves room for the terminator: depth -2 gives 0 tabs, 5 gives 5, and 100 is cut to 63. The
    // recursion still passes the full depth on.
    const int32_t count = depth < 0 ? 0 : depth < int32_t(sizeof tabs) - 1 ? depth : int32_t(sizeof tabs) - 1;
    for (int32_t i = 0; i < count; ++i)
        tabs[i] = '\t';
    tabs[count] = '\0';
    Trace::Printf(TT_Gameplay, TL_Spam, "%s%s", tabs, m_name.IsEmpty() ? "" : m_name.CStr());
    for (const auto& child : m_children)
        child.value->PrintTree(depth + 1);
}

}  // namespace Yx
