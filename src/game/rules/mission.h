// Mission: a node of a world's mission tree, driven by a Lua script. The
// game rules own the root, tick it once per Game tick and make every node
// through their CreateMission and CreateRootMission.
//
// Declared here with what the rules use of it: its identity (rules, parent,
// name, domain, mission data), the script properties the rules' queries
// read (primary, skirmish), the per-tick update, the active-mission lookup
// and the ending of the sub-missions. Until the mission tree runs scripts
// a node has no children and no script: its tick does nothing, no mission is
// active and there is nothing to end.
//
// Ownership: a node is deleted by whoever owns it (the rules own the root);
// its domain is not owned. Threading: main thread, inside the Game tick.
#pragma once
#include "core/memory_tag.h"
#include "core/name.h"
#include "game/rules/mission_data.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Domain;
class GameRules;

class Mission : public RTTIObject {
    YX_RTTI_DECLARE(Mission)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Gameplay);

    // A bare node (the reflected factory's: no rules, no parent).
    Mission() = default;
    Mission(GameRules* rules, Mission* parent, const Name& name, Domain* domain, const MissionDataRef& data);
    ~Mission() override = default;
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    // Called right after a sub-mission was constructed; nothing here.
    virtual void PostCreate() {}
    // Called at the end of an ended mission's teardown; nothing here.
    virtual void PostTeardown() {}

    // The node's and its subtree's update; dt in seconds.
    void Tick(float dt) {}
    // Ends and removes every sub-mission.
    void EndAllSubMissions() {}
    // The running sub-mission the player is on, or null.
    Mission* GetActiveMission() const { return nullptr; }

    GameRules* GetRules() const { return m_rules; }
    Mission* GetParent() const { return m_parent; }
    const Name& GetName() const { return m_name; }
    Domain* GetDomain() const { return m_domain; }
    void SetDomain(Domain* domain) { m_domain = domain; }
    const MissionDataRef& Data() const { return m_data; }

    // Properties of the script table; false until read.
    bool isPrimaryMission = false;
    bool isSkirmishMission = false;

private:
    GameRules* m_rules = nullptr;
    Mission* m_parent = nullptr;
    Name m_name;
    Domain* m_domain = nullptr;
    MissionDataRef m_data;
};

}  // namespace Yx
