// CutsceneCommand: one step of a cutscene's timeline, and CutsceneObject,
// the undo record a command keeps so that what it changed is put back when
// the run ends.
//
// The timeline calls a command's operations in a fixed order: Preload
// (possibly many times, before the start), Start once when the clock
// reaches StartTime, IsFinished right after Start and around each Update,
// End once finished, OnShotBegin / OnShotEnd around the shot holding it,
// and the destructor with the run's timeline. Each runs with the owning
// instance as CutsceneHelpers' current cutscene.
//
// Ownership: the timeline owns its commands; a command owns its undo
// records and destroys them last first. Main thread only (the Game tick).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class RsClumpInstance;

// An undo record: does its change when built, reverts it when destroyed.
// Allocated under kMEMTAG_Cutscene.
class CutsceneObject {
public:
    CutsceneObject() = default;
    virtual ~CutsceneObject() = default;
    CutsceneObject(const CutsceneObject&) = delete;
    CutsceneObject& operator=(const CutsceneObject&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

class CutsceneCommand : public RTTIObject {
    YX_RTTI_DECLARE(CutsceneCommand)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Cutscene);
    static const AttributeList& GetAttributeList();

    CutsceneCommand() = default;
    // Destroys the undo records last first: each reverts its change.
    ~CutsceneCommand() override;
    CutsceneCommand(const CutsceneCommand&) = delete;
    CutsceneCommand& operator=(const CutsceneCommand&) = delete;

    // Once per command in the load pass, the loading cutscene current.
    virtual void OnLoad() {}
    // Each step while active and not finished; dt in seconds.
    virtual void Update(float dt) = 0;
    // True once nothing is left for Update; instant commands answer true.
    virtual bool IsFinished() = 0;
    // Once, when the command finished or the run ends before it did.
    virtual void End() {}
    // True when the command's resources are ready. secondsUntilStart may be
    // negative (the start passed); blocking allows a synchronous load.
    virtual bool Preload(float secondsUntilStart, bool blocking) { return true; }
    virtual void OnShotBegin() {}
    // At the end of the command's shot (and of the run, for the current one).
    virtual void OnShotEnd() {}
    // The class's constant of CutscenePriority.
    virtual uint32_t GetPriority() const = 0;
    virtual void Start() = 0;
    // A new command of the same class with the command's own attributes;
    // CloneCommand copies StartTime and GroupID besides.
    virtual CutsceneCommand* Clone() const = 0;
    // The clump an entity-creating command loads synchronously in the run's
    // first step (the blocking load); null for every other command.
    virtual RsClumpInstance* EntityClump() { return nullptr; }

    // Clone, then StartTime and GroupID copied; null when out of memory.
    CutsceneCommand* CloneCommand() const;
    // Takes ownership of record (null is ignored).
    void AddUndoRecord(CutsceneObject* record);
    uint32_t UndoRecordCount() const { return undoRecords.Count(); }

    // Seconds of cutscene time; never NaN once read (the reader mends it).
    float startTime = 0.0f;
    // Lighting group, 0 for none.
    uint32_t groupID = 0;
    Array<CutsceneObject*> undoRecords{kMEMTAG_Cutscene};
    // Set by the timeline just before Start.
    bool started = false;
    // Set when the run is skipped or ends: leave out watched-only effects.
    bool skipFlag = false;
};

// The three editor metadata attributes every concrete command declares
// before its own: accessor attributes of type Name whose description holds
// the text, never written to data and never read by the program.
template <class C>
void DeclareCommandMetadata(AttributeDeclarer<C>& d, const char* commandName, const char* description,
                            const char* actorType);

template <class C>
void DeclareCommandMetadata(AttributeDeclarer<C>& d, const char* commandName, const char* description,
                            const char* actorType) {
    auto none = [](const C&) { return Name(); };
    const char* texts[3] = {commandName, description, actorType};
    const char* keys[3] = {"CommandName", "Description", "ActorType"};
    for (int i = 0; i < 3; ++i)
        d.template Accessor<Name>(keys[i], +none, nullptr, true).SetDescription(texts[i]).ClearFlags(kATTR_Write);
}

// Walks object's type and its parents for a class registered as name (a
// command type that may not be linked into this program).
bool CutsceneTypeIs(const RTTIObject& object, const char* typeName);

}  // namespace Yx
