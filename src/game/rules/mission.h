// Mission: a node of a world's mission tree, driven by a Lua script. The
// game rules own the root, tick it once per Game tick and make every node
// through their CreateMission and CreateRootMission; a node owns its
// sub-missions (keyed by name), its notifications, objectives, loaded object
// sets and resource clumps.
//
// The script "Data/Script/Missions/<name>.lua" returns the mission's table;
// the mission reads a few properties from it, stores itself in it under
// "__cpp_ref" (an engine object value, never an address) and calls its
// event handlers as methods ("MissionStart", "Tick", "MissionEnd", the
// outcomes of its sub-missions). A mission chooses its outcome (Complete,
// Fail, Cancel) apart from ending (End); the outcome acts when it ends.
//
// Handlers may start, end and remove missions while an operation runs: a
// node that is removed while one of its operations is on the stack is torn
// down and unregistered at once and deleted when that operation returns
// (Delete), and a removed node's parent link is cleared. Children are
// iterated in the name table's slot order, the same on every peer.
//
// Ownership: a node is deleted through Delete by whoever owns it (the rules
// own the root); its own domain is not owned (a domain the tree made goes to
// the rules when the mission lets go of it). Its script references must be released before the game's
// script state closes. Threading: main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "core/vec3.h"
#include "game/rules/mission_data.h"
#include "navigation/navigation_system.h"
#include "object/reflection/rtti_object.h"
#include "object/script/lua_table_ref.h"

struct lua_State;

namespace Yx {

class Domain;
class GameRules;
class MissionNotification;
class RsClumpInstance;

enum MissionStatus : int32_t {
    kMS_Unstarted = 0,  // created, not yet ticked
    kMS_New = 1,        // starting: held only while the start checkpoint is written
    kMS_Active = 2,
    kMS_Ended = 3,  // removed by the parent's next tick
};

// The outcome a script chose; kMER_Interrupted while none was.
enum MissionEndReason : int32_t {
    kMER_Interrupted = 0,
    kMER_Failed = 1,
    kMER_Completed = 2,
    kMER_Cancelled = 3,
};

// Enters the kMS_ names in the enum registry (text data and scripts).
void RegisterMissionStatusNames();

class Mission : public RTTIObject {
    YX_RTTI_DECLARE(Mission)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Gameplay);
    static const AttributeList& GetAttributeList();

    // Copies of the active notifications and the children that a tick makes
    // without allocating.
    static constexpr uint32_t kInlineNotifications = 128;
    static constexpr uint32_t kInlineChildren = 32;
    // Parent tables a script's resource prefetch follows at most.
    static constexpr uint32_t kMaxScriptParents = 64;

    // A bare node (the reflected factory's: no rules, no parent, no script).
    Mission();
    // A node of rules under parent (null: a root) named name, in domain
    // (not owned; may be null), with its mission data: type and Optional
    // come from the data, the script is loaded and its resources
    // prefetched, the mission's objects made. An empty name loads nothing
    // (CreateRootMission's root); another name that is not plain is logged
    // and loads nothing.
    Mission(GameRules* rules, Mission* parent, const Name& name, Domain* domain, const MissionDataRef& data);
    // Deletes the children (without events), the loaded sets' domains and
    // every notification; hands a domain still held to the rules; destroys
    // the clumps and releases the script references.
    ~Mission() override;
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    // ---- Virtual operations after RTTIObject's.
    // A node read from saved state: its data found again, its script
    // loaded, its children given its rules and itself.
    void PostRead(TextInputDataStream& stream) override;
    // Called right after a sub-mission was constructed and after a node's
    // content was rebuilt from saved state; nothing here.
    virtual void PostCreate() {}
    // Called at the end of an ended mission's teardown; nothing here.
    virtual void PostTeardown() {}
    // The properties of the script table (the boolean keys by the script's
    // truth, "MissionCode" when it is a string).
    virtual void ReadScriptProperties();

    // Deletes mission (null: nothing), or, while an operation of it is on the
    // stack, marks it to be deleted when the outermost one returns.
    static void Delete(Mission* mission);

    // Keeps a node alive while it runs scripts: while one is held, Delete
    // only marks the node. The operations below hold one; code that calls
    // scripts through a node from outside (notifications) holds one around
    // everything it does with the node afterwards.
    class BusyScope {
    public:
        explicit BusyScope(Mission& mission) : m_mission(mission) { ++m_mission.m_busy; }
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Mission& m_mission;
    };

    // ---- The tree.
    // Creates, registers and answers a child named name (null, logged, when
    // refused: a name that is not plain or that a child has, a second fixed
    // mission, no rules). A child with a mission code asks for the abort
    // checkpoint and, with saveSlot above 0, the mission-start saved game.
    // The child starts at its first tick.
    Mission* StartSubMission(const Name& name, int32_t saveSlot, const char* saveDescription);
    // The node's and its subtree's update; dt in seconds.
    void Tick(float dt);
    // Collects the navigation blockers, raises "MissionStart" and the
    // parent's "OnSubMissionStarted".
    void Start(bool restored, bool wasActive);
    // Outcomes: the end reason and the script's handler; Complete also
    // records a coded mission as completed and asks for the completion
    // checkpoint. None of them ends the mission.
    void Fail();
    void Cancel();
    void Complete();
    // Ends the mission now; with removeNow the parent removes it at once,
    // otherwise in its next tick. A root removes nothing.
    void End(bool removeNow);
    // Ends (when needed), tears down, unregisters and deletes a child of
    // this node; anything else is ignored.
    void RemoveSubMission(Mission* child);
    void EndAllSubMissions();
    // The root's end when the game ends: its sub-missions end, then it
    // ends (not removed) and is torn down; the owner deletes it next.
    void EndAsRoot();
    // kMER_Interrupted on the node and its whole subtree.
    void ResetEndReasons();
    // Calls the handler event of the script table with the table first and
    // the arguments of format (LuaCallWithFormat's letters); true when a
    // handler ran without error. Nothing without a script table.
    bool CallScript(const char* event, const char* format, ...);

    // ---- Lookups (children in table order).
    Mission* FindByName(const Name& name);
    Mission* FindByCode(const Name& code);
    Mission* GetGoMission() const;
    Mission* GetExclusiveMission() const;
    Mission* GetActiveMission() const;
    // From the active mission below this node upwards, the first primary
    // one; null when none.
    Mission* GetPrimaryMission() const;
    bool IsPersistentInChain() const;
    // The domain of the nearest ancestor that has one (not this node's).
    Domain* GetInheritedDomain() const;
    // The child registered under name, or null.
    Mission* FindChild(const Name& name) const;
    const HashTable<Name, Mission*>& Children() const { return m_children; }

    // ---- Notifications.
    // Joins the active ones (the notification's constructor calls it).
    void AddNotification(MissionNotification* notification);
    // Moves an active notification to the retired ones, deleted at the start
    // of the next tick; one that is not active is left alone.
    void RetireNotification(MissionNotification* notification);
    void RetireAllNotifications();
    bool HasNotification(const MissionNotification* notification) const;
    uint32_t ActiveNotificationCount() const { return m_activeNotifications.Count(); }
    uint32_t RetiredNotificationCount() const { return m_retiredNotifications.Count(); }

    // ---- Saved state: after the rules read a root, they rebuild its
    // content and then resume its scripts.
    void RebuildAfterLoad();
    void ResumeAfterLoad();
    // One debug log line per node of the subtree: depth tabs, the name.
    void PrintTree(int32_t depth) const;
    // Collects the navigation blockers again on every active node of the
    // subtree that holds some.
    void RefreshNavigationBlockers();

    // ---- Mission data, object sets, objectives.
    // Switches the loaded object sets of the nearest mission with data to
    // those of the phase alias state, new sets at offset (world units) plus
    // their own; sets in both phases stay as they are. The empty name
    // unloads every set; another name does nothing.
    void LoadDataState(const Name& state, const vec3& offset);
    // The loaded object sets: set name to its domain.
    const HashTable<Name, Domain*>& LoadedSets() const { return m_loadedSets; }
    uint32_t SetClumpCount() const { return m_setClumps.Count(); }
    const RsClumpInstance* ObjectsClump() const { return m_objectsClump; }
    // Appends {text, not completed}; answers its index (0-based).
    int32_t AddObjective(const char* text);
    // An index outside the list is ignored.
    void CompleteObjective(int32_t index);
    void RemoveObjective(int32_t index);
    void RemoveAllObjectives() { m_objectives.Clear(); }
    const Array<ObjectiveData>& Objectives() const { return m_objectives; }
    // Takes a preloaded cutscene's clump instance (destroyed at teardown).
    void AddCutsceneClump(RsClumpInstance* clump);
    uint32_t CutsceneClumpCount() const { return m_cutsceneClumps.Count(); }
    // The merged clump of the script chain's resources, or null.
    const RsClumpInstance* ScriptClump() const;

    // ---- Identity and state.
    GameRules* GetRules() const { return m_rules; }
    Mission* GetParent() const { return m_parent; }
    const Name& GetName() const { return m_name; }
    const Name& GetCode() const { return m_code; }
    MissionType GetMissionType() const { return m_type; }
    Domain* GetDomain() const { return m_domain; }
    void SetDomain(Domain* domain) { m_domain = domain; }
    const MissionDataRef& Data() const { return m_data; }
    MissionStatus Status() const { return m_status; }
    MissionEndReason EndReason() const { return m_endReason; }
    bool IsEnded() const { return m_ended; }
    bool IsCompleted() const { return m_completed; }
    bool IsOptional() const { return m_optional; }
    void SetOptional(bool optional) { m_optional = optional; }
    // The registry reference of the script table; -1 without one.
    int ScriptRef() const { return m_scriptRef; }
    // The state the script references live in; null without a script.
    lua_State* ScriptLuaState() const { return m_scriptState; }
    const Array<NavigationBlocker>& NavigationBlockers() const { return m_blockers; }

    // Properties of the script table; false until read.
    bool noLoadingScreen = false;
    bool isCheckpoint = false;
    // Forced off on a persistent mission.
    bool isAbortCheckpoint = false;
    bool isPersistent = false;
    bool isGoMission = false;
    bool isPrimaryMission = false;
    bool isSkirmishMission = false;

private:
    // A child as it stood when a walk began: the name it was registered
    // under, which tells whether it still is before it is touched.
    struct ChildEntry {
        Name name;
        Mission* mission;
    };
    // The children in table order, kInlineChildren of them without
    // allocating.
    class ChildCopy {
    public:
        explicit ChildCopy(const Mission& mission)
            : m_entries(reinterpret_cast<ChildEntry*>(m_buffer), kInlineChildren, kMEMTAG_Gameplay) {
            for (const auto& child : mission.m_children)
                m_entries.PushBack(ChildEntry{child.key, child.value});
        }
        ChildCopy(const ChildCopy&) = delete;
        ChildCopy& operator=(const ChildCopy&) = delete;
        const ChildEntry* begin() const { return m_entries.begin(); }
        const ChildEntry* end() const { return m_entries.end(); }

    private:
        alignas(ChildEntry) unsigned char m_buffer[kInlineChildren * sizeof(ChildEntry)];
        Array<ChildEntry> m_entries;
    };

    // The data's objects made into the mission's domain (with a fixed
    // mission's streaming focus); nothing without data or a tile manager.
    void _SpawnMissionObjects();
    // The loaded sets read from saved state made again, each at its set's
    // own offset.
    void _RestoreLoadedSets();
    // This node or the nearest ancestor with mission data; null when none.
    Mission* NearestWithData();
    // Creates set's objects in a new domain named after it at offset + the
    // set's offset; false (nothing recorded) without loadable object data.
    bool LoadSet(const Name& set, const vec3& offset);
    // Deletes set's domain and destroys its clump.
    void UnloadSet(const Name& set);

    // Loads the script of the mission's name (no script when it is not
    // plain) and reads its properties.
    void LoadScript();
    void PrefetchScriptResources();
    // A string field of the script table, or null (raw read; the text lives
    // while the table holds it).
    const char* ScriptString(const char* key) const;
    bool IsChildRegistered(const Name& name, const Mission* child) const;
    Mission* FindByField(const Name Mission::*field, const Name& key);
    void RemoveChild(Mission& child);
    void Teardown();
    // End's effects without the removal.
    void ApplyEnd();
    void CollectNavigationBlockers();
    void ReleaseNavigationBlockers();
    // Lets go of the domain: out of the name table (once) and to the rules.
    void ReleaseDomain();
    void DestroyClumps();
    void RequestAbortCheckpoint(int32_t saveSlot, const char* saveDescription);
    void SetRulesOfSubtree(GameRules* rules);

    HashTable<Name, Mission*> m_children{kMEMTAG_Gameplay};
    Array<ObjectiveData> m_objectives{kMEMTAG_Gameplay};
    Array<MissionNotification*> m_activeNotifications{kMEMTAG_Gameplay};
    Array<MissionNotification*> m_retiredNotifications{kMEMTAG_Gameplay};
    Name m_name;
    Name m_code;
    MissionType m_type = kMT_Roving;
    MissionDataRef m_data;
    Domain* m_domain = nullptr;
    HashTable<Name, Domain*> m_loadedSets{kMEMTAG_Gameplay};
    HashTable<Name, RsClumpInstance*> m_setClumps{kMEMTAG_Gameplay};
    RsClumpInstance* m_objectsClump = nullptr;
    HashTable<Name, RsClumpInstance*> m_scriptClumps{kMEMTAG_Gameplay};
    Array<RsClumpInstance*> m_cutsceneClumps{kMEMTAG_Gameplay};
    GameRules* m_rules = nullptr;
    Mission* m_parent = nullptr;
    // The state the script references live in.
    lua_State* m_scriptState = nullptr;
    LuaTableRef m_scriptTable{nullptr, -1};
    int m_scriptRef = -1;
    bool m_ended = false;
    bool m_completed = false;
    bool m_optional = false;
    MissionStatus m_status = kMS_Unstarted;
    MissionEndReason m_endReason = kMER_Interrupted;
    Array<NavigationBlocker> m_blockers{kMEMTAG_Gameplay};
    // Operations of this node on the stack; Delete waits for none.
    int32_t m_busy = 0;
    bool m_deletePending = false;
    // Set while a parent removes the node, so that it is removed once.
    bool m_removing = false;
    // The tree made the domain (not the rules, as for a root): when the
    // mission lets go of it, the rules keep it.
    bool m_domainMadeByTree = false;
};

}  // namespace Yx
