// Action: a timed behaviour in a tree of actions whose children run one
// after another; SleepAction, which succeeds after a time.
//
// A parent owns its children (heap objects, deleted with it or when popped).
// Virtual operations after RTTIObject's, in slot order: OnActivate,
// OnDeactivate, OnTick (the action's own tick: answers its new status; the
// base answers InProgress), OnThink (run when the children are done; the
// base answers Succeeded), OnChildFailed (true when the failure ends the
// parent, the base's answer), OnChildSucceeded, YieldsAfterChild (the
// base answers true), Succeed, Fail.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "object/reflection/rtti_object.h"

namespace Yx {

class Component;

class Action : public RTTIObject {
    YX_RTTI_DECLARE(Action)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Entity);

    enum Status : uint8_t {
        Inactive = 0,
        InProgress = 1,
        Succeeded = 2,
        Failed = 3,
        Destroyed = 4,
    };
    // "Inactive", "InProgress", ...; "?" for other values.
    static const char* StatusName(int status);

    Action();
    // Aborts and deletes the children.
    ~Action() override;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    virtual void OnActivate();
    virtual void OnDeactivate();
    // dt: the tick length in seconds.
    virtual Status OnTick(float dt);
    virtual Status OnThink(float dt);
    virtual bool OnChildFailed(Action& child);
    virtual void OnChildSucceeded(Action& child);
    // Asked of a child before its parent ticks it: true lets the parent stop
    // running children for this tick after this one fails without ending
    // the parent, or comes back Inactive.
    virtual bool YieldsAfterChild();
    virtual void Succeed();
    virtual void Fail();

    // One tick: the status becomes OnTick's answer; while InProgress the
    // children run (TickChildren); when nothing in the sequence blocks,
    // OnThink runs and, when still InProgress, the children run once more.
    // Answers the status. A status set to Destroyed meanwhile (by an abort)
    // is kept.
    Status Tick(float dt);
    // One tick of the child sequence: InProgress while the first child still
    // runs, Failed when a child's failure ends this action (after Fail),
    // else Succeeded.
    Status TickChildren(float dt);

    // Appends child to the sequence and gives it this action's owner; null
    // is ignored. Takes ownership.
    void AddChild(Action* child);
    // Deactivates the first child when it is active and marks it Destroyed,
    // leaving it first in the chain (TickChildren pops it, or this action's
    // destruction deletes it), and deletes the children after it.
    void AbortChildren();
    // The first child whose status is not Destroyed, or null.
    Action* FirstLiveChild() const;
    // Takes the first child out and deletes it, deactivating it first when
    // it is neither Inactive nor Destroyed.
    void PopChild();
    // OnDeactivate, the children aborted, status Inactive.
    void Deactivate();

    Status GetStatus() const { return m_status; }
    // The component the action runs for (its entity is the action's owner).
    Component* GetOwner() const { return m_owner; }
    void SetOwner(Component* owner) { m_owner = owner; }
    Action* GetParent() const { return m_parent; }
    Action* FirstChild() const { return m_firstChild; }
    Action* LastChild() const { return m_lastChild; }
    Action* NextSibling() const { return m_next; }
    Action* PreviousSibling() const { return m_previous; }

protected:
    void SetStatus(Status status) { m_status = status; }
    // Deletes every child (after aborting the first).
    void DeleteChildren();

private:
    void Unlink(Action* child);

    Status m_status = Inactive;
    Component* m_owner = nullptr;
    Action* m_parent = nullptr;
    Action* m_firstChild = nullptr;
    Action* m_lastChild = nullptr;
    Action* m_next = nullptr;
    Action* m_previous = nullptr;
};

// Succeeds once duration seconds of ticks have passed since activation.
class SleepAction : public Action {
    YX_RTTI_DECLARE(SleepAction)
public:
    SleepAction() = default;
    explicit SleepAction(float seconds) : m_duration(seconds) {}

    static const AttributeList& GetAttributeList();

    float Duration() const { return m_duration; }
    void SetDuration(float seconds) { m_duration = seconds; }

    void OnActivate() override;
    Status OnTick(float dt) override;
    // A leaf thinks every tick it runs: still sleeping is still in progress.
    Status OnThink(float dt) override;

private:
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
};

}  // namespace Yx
