/*
 * Runs a tree of actions in which each parent works through a doubly linked list of children it
 * owns. Tick asks the action itself first, then TickChildren activates, ticks and pops the child
 * at the front, and OnThink follows once no child blocks. An aborted front child is marked
 * Destroyed instead of deleted, so an action may abort children while one of them is still
 * executing.
 */
#include "object/entity/action.h"

#include "core/trace.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(Action, RTTIObject)
YX_RTTI_DEFINE(SleepAction, Action)

const char* Action::StatusName(int status) {
    // Indexed by the Status value, so the order must match the enum.
    static const char* const names[] = {"Inactive", "InProgress", "Succeeded", "Failed", "Destroyed"};
    return status >= 0 && status <= Destroyed ? names[status] : "?";
}

Action::Action() = default;

Action::~Action() { DeleteChildren(); }

void Action::OnActivate() {}
void Action::OnDeactivate() {}
Action::Status Action::OnTick(float) { return InProgress; }
Action::Status Action::OnThink(float) { return Succeeded; }
bool Action::OnChildFailed(Action&) { return true; }
void Action::OnChildSucceeded(Action&) {}
bool Action::YieldsAfterChild() { return true; }
void Action::Succeed() { m_status = Succeeded; }
void Action::Fail() { m_status = Failed; }

Action::Status Action::Tick(float dt) {
    const TraceHooks* hooks = TraceHooksFor(m_owner);
    if (hooks && hooks->actionBeginTick)
        hooks->actionBeginTick(*this);
    Status status = OnTick(dt);
    // OnTick can lead to an abort that marks this action Destroyed; its answer must not bring the
    // action back.
    if (m_status != Destroyed)
        m_status = status;
    // m_status is tested again after the children because their callbacks can change it, for
    // example through Succeed.
    if (m_status == InProgress && TickChildren(dt) == Succeeded && m_status == InProgress) {
        if (hooks && hooks->actionThink)
            hooks->actionThink(*this);
        status = OnThink(dt);
        if (m_status != Destroyed)
            m_status = status;
        // Lets children added by OnThink start in this same tick.
        if (m_status == InProgress)
            TickChildren(dt);
    }
    if (hooks && hooks->actionEndTick)
        hooks->actionEndTick(*this, m_status);
    return m_status;
}

Action::Status Action::TickChildren(float dt) {
    bool yield = false;
    // A child that keeps coming back Inactive from a child that does not
    // yield would spin here for ever: the second time in one call ends it.
    const Action* cameBackInactive = nullptr;
    while (m_firstChild != nullptr && !yield) {
        Action* child = m_firstChild;
        // Asked before the child runs, because PopChild may have deleted it by the time the loop
        // condition needs the answer.
        yield = child->YieldsAfterChild();
        if (child->m_status == Inactive) {
            const TraceHooks* hooks = TraceHooksFor(child->m_owner);
            if (hooks && hooks->actionActivated)
                hooks->actionActivated(*child);
            // Set before OnActivate so that a Succeed or Fail called there is kept; such a child
            // is then never ticked.
            child->m_status = InProgress;
            child->OnActivate();
        }
        Status status = child->m_status;
        if (status == InProgress)
            status = child->Tick(dt);
        switch (status) {
            case InProgress:
                return InProgress;
            case Succeeded:
                OnChildSucceeded(*child);
                PopChild();
                // Success overrides the child's yield, so the next sibling starts in the same call
                // with the same dt. A SleepAction of 0 seconds therefore costs no extra tick.
                yield = false;
                break;
            case Failed: {
                // Must come before PopChild, which deletes the child being passed. When the parent
                // goes on, the yield answer decides whether the next sibling starts in this call.
                const bool endsParent = OnChildFailed(*child);
                PopChild();
                if (endsParent) {
                    Fail();
                    return Failed;
                }
                break;
            }
            // An aborted child ends without either callback. Children added after the abort stand
            // behind it and start at once.
            case Destroyed:
                PopChild();
                yield = false;
                break;
            case Inactive:
            default:
                if (cameBackInactive == child) {
                    Trace::Printf(TT_Object, TL_Warning,
                                  "Action::TickChildren: %s came back Inactive twice without yielding",
                                  child->GetType().CStr());
                    return Succeeded;
                }
                // The child stays first in the chain, so the next round of the loop activates it
                // again.
                cameBackInactive = child;
                break;
        }
    }
    return Succeeded;
}

void Action::AddChild(Action* child) {
    if (child == nullptr)
        return;
    // A root has no parent, so adding an action to itself needs its own test. A refused child is
    // not taken over.
    if (child->m_parent != nullptr || child == this) {
        Trace::Printf(TT_Object, TL_Error, "Action::AddChild: %s is already in a chain", child->GetType().CStr());
        return;
    }
    child->m_parent = this;
    child->m_previous = m_lastChild;
    child->m_next = nullptr;
    if (m_lastChild != nullptr)
        m_lastChild->m_next = child;
    else
        m_firstChild = child;
    m_lastChild = child;
    // The child and any children it brought run for this action's owner.
    for (Action* a = child; a != nullptr;) {
        a->m_owner = m_owner;
        if (a->m_firstChild != nullptr) {
            a = a->m_firstChild;
            continue;
        }
        // Climbs to the nearest node with a next sibling, stopping at child so the walk stays
        // inside the added subtree.
        while (a != child && a->m_next == nullptr)
            a = a->m_parent;
        a = a == child ? nullptr : a->m_next;
    }
    const TraceHooks* hooks = TraceHooksFor(m_owner);
    if (hooks && hooks->actionAdded)
        hooks->actionAdded(*this, *child);
}

// The first child may be the one whose OnTick is on the call stack, so it is only marked and left
// for TickChildren to pop. The siblings behind it have not been activated by TickChildren and are
// deleted without deactivation.
void Action::AbortChildren() {
    Action* first = m_firstChild;
    if (first == nullptr)
        return;
    if (first->m_status != Inactive && first->m_status != Destroyed)
        first->Deactivate();
    // Must follow Deactivate, which leaves the status at Inactive.
    first->m_status = Destroyed;
    while (first->m_next != nullptr) {
        Action* sibling = first->m_next;
        Unlink(sibling);
        delete sibling;
    }
}

Action* Action::FirstLiveChild() const {
    for (Action* child = m_firstChild; child != nullptr; child = child->m_next)
        if (child->m_status != Destroyed)
            return child;
    return nullptr;
}

void Action::PopChild() {
    Action* child = m_firstChild;
    if (child == nullptr)
        return;
    // A child that succeeded or failed gets its OnDeactivate here, while an aborted one has
    // already had it.
    if (child->m_status != Inactive && child->m_status != Destroyed)
        child->Deactivate();
    Unlink(child);
    delete child;
}

// AbortChildren deactivates the running child in turn, so this goes down the active branch, each
// parent's OnDeactivate before its child's.
void Action::Deactivate() {
    const TraceHooks* hooks = TraceHooksFor(m_owner);
    if (hooks && hooks->actionDeactivated)
        hooks->actionDeactivated(*this);
    OnDeactivate();
    AbortChildren();
    m_status = Inactive;
}

void Action::DeleteChildren() {
    AbortChildren();
    PopChild();  // the first, now Destroyed: no deactivation
}

void Action::Unlink(Action* child) {
    if (child->m_parent != this)
        return;
    if (child->m_previous != nullptr)
        child->m_previous->m_next = child->m_next;
    else
        m_firstChild = child->m_next;
    if (child->m_next != nullptr)
        child->m_next->m_previous = child->m_previous;
    else
        m_lastChild = child->m_previous;
    child->m_parent = child->m_next = child->m_previous = nullptr;
}

const AttributeList& SleepAction::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SleepAction, Action>([](AttributeDeclarer<SleepAction>& d) {
        d.Member("Duration", &SleepAction::m_duration).SetDefault(Any::MakeFloat(0.0f));
    });
}

// Starts the count afresh, so a sleep that is activated again waits its full duration.
void SleepAction::OnActivate() { m_elapsed = 0.0f; }

// Example: with a duration of 1 and a dt of 0.25, the fourth tick succeeds.
Action::Status SleepAction::OnTick(float dt) {
    m_elapsed += dt;
    return m_elapsed >= m_duration ? Succeeded : InProgress;
}

// With no children, Tick reaches OnThink in the same tick, where the base answer would end the
// sleep at once.
Action::Status SleepAction::OnThink(float) { return m_elapsed >= m_duration ? Succeeded : InProgress; }

}  // namespace Yx
