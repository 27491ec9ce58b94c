// Mission: a tree read from saved state is bound again (PostRead), rebuilt
// (RebuildAfterLoad) and resumed (ResumeAfterLoad).
#include "core/array.h"
#include "game/rules/mission.h"
#include "object/entity/domain.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {

void Mission::PostRead(TextInputDataStream& stream) {
    // Values from a file: a status or type outside its set reads as the
    // first one.
    if (m_status < kMS_Unstarted || m_status > kMS_Ended) {
        stream.ReportWarning("Mission '%s': MissionStatus %d is not a status; read as kMS_Unstarted", m_name.CStr(),
                             int(m_status));
        m_status = kMS_Unstarted;
    }
    if (m_type != kMT_Roving && m_type != kMT_Fixed) {
        stream.ReportWarning("Mission '%s': Type %d is not a mission type; read as kMT_Roving", m_name.CStr(),
                             int(m_type));
        m_type = kMT_Roving;
    }
    // A child is registered under its own name, or not at all.
    Array<Name> dropped(kMEMTAG_Gameplay);
    for (const auto& child : m_children)
        if (child.value == nullptr || child.value->m_name != child.key)
            dropped.PushBack(child.key);
    for (const Name& key : dropped) {
        Mission* child = FindChild(key);
        stream.ReportWarning("Mission '%s': ActiveChildren entry '%s' names %s; dropped", m_name.CStr(), key.CStr(),
                             child != nullptr ? child->m_name.CStr() : "no mission");
        m_children.Remove(key);
        if (child != nullptr) {
            child->m_parent = nullptr;
            Delete(child);
        }
    }
    if (!m_name.IsEmpty() && !IsPlainMissionName(m_name.CStr()))
        stream.ReportWarning("Mission '%s' is not a mission name; it keeps no script", m_name.CStr());
    m_data = MissionData::Find(m_name);
    LoadScript();
    // Children were read (and bound) before their parent: the whole subtree
    // takes this node's rules.
    SetRulesOfSubtree(m_rules);
}

void Mission::RebuildAfterLoad() {
    BusyScope busy(*this);
    if (const MissionData* data = m_data.Get()) {
        // Replaces the domain the node had: the root's "GameMission" one
        // stays the rules', one the tree made goes to them.
        if (m_domainMadeByTree)
            ReleaseDomain();
        auto* domain = new Domain(data->missionName);
        if (Domain* nearest = GetInheritedDomain())
            domain->SetParent(nearest);
        m_domain = domain;
        m_domainMadeByTree = true;
        _SpawnMissionObjects();
        PostCreate();
        _RestoreLoadedSets();
    }
    PrefetchScriptResources();
    const ChildCopy children(*this);
    for (const ChildEntry& entry : children) {
        Mission* child = entry.mission;
        if (!IsChildRegistered(entry.name, child))
            continue;
        if (child->m_completed) {
            // Gone without events: it was complete when the state was saved.
            m_children.Remove(entry.name);
            child->m_parent = nullptr;
            Delete(child);
        } else {
            child->RebuildAfterLoad();
        }
    }
}

void Mission::ResumeAfterLoad() {
    // An unstarted node and its subtree start at their first tick.
    if (m_status == kMS_Unstarted)
        return;
    BusyScope busy(*this);
    const bool wasActive = m_status == kMS_Active;
    m_status = kMS_Active;
    Start(true, wasActive);
    const ChildCopy children(*this);
    for (const ChildEntry& entry : children)
        if (IsChildRegistered(entry.name, entry.mission))
            entry.mission->ResumeAfterLoad();
}

}  // namespace Yx
