// Where the object model reports to the determinism trace: a sink for the
// lines it writes itself, and the eleven trace hooks of states and actions.
//
// The simulation's trace manager installs both while tracing is on and takes
// them away when it stops; the formatting of its own lines stays with it.
// Only the Game world is traced, and a world may suppress its lines. With
// nothing installed each site costs one test.
//
// Threading: install, remove and write on the main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class Action;
class Component;
class EntityWorld;
class State;
class StateMachine;
class String;
struct Transform;
struct quat;
struct vec3;

// Receives the lines; each call is one whole line ending with a newline.
class SyncTraceSink {
public:
    virtual ~SyncTraceSink() = default;
    virtual void Append(const char* text, uint32_t length) = 0;
    // A line for the manager's line ring, outside the tick blocks (the
    // mission input's sent heartbeats). The base drops it.
    virtual void AppendRingLine(const char* text, uint32_t length);
};

// Installs sink (null: tracing off) and answers the previous one.
SyncTraceSink* SetSyncTraceSink(SyncTraceSink* sink);
SyncTraceSink* GetSyncTraceSink();

// True when lines about world go out: a sink is installed, world is the
// Game world and it does not suppress them.
bool IsSyncTraced(const EntityWorld* world);

// Writes "label field field \n" (a blank after the label unless it ends
// with one, a blank after every field) when world is traced. Null fields are
// left out.
void WriteSyncTraceLine(const EntityWorld* world, const char* label, const char* field1 = nullptr,
                        const char* field2 = nullptr);
// The same about the Game world.
void WriteGameSyncTraceLine(const char* label, const char* field1 = nullptr, const char* field2 = nullptr);

// Names that come from data (entity, prototype, type and resource names)
// enter a line through this one rule, so that a name stays one field of one
// line: a blank, a backslash and every control character become "\xHH"
// (two upper-case hex digits); other bytes pass unchanged.
void AppendSyncTraceName(String& text, const char* name);
// WriteSyncTraceLine with both fields written as names.
void WriteSyncTraceNameLine(const EntityWorld* world, const char* label, const char* name1,
                            const char* name2 = nullptr);

// The traced form of a value: "0x", eight upper-case hex digits and a blank
// (floats go as their bit patterns).
void AppendSyncTraceHex(String& text, uint32_t value);
// A vector's traced form as an item of a line: "< x y z > " (each float
// as its hex word).
void AppendSyncTraceVector(String& text, const vec3& v);
// Writes "label 0xXXXXXXXX \n" (the blank rule of WriteSyncTraceLine) when
// world is traced.
void WriteSyncTraceHexLine(const EntityWorld* world, const char* label, uint32_t value);
// The traced forms of vectors, rotations and rigid transforms: "< x y z >"
// and "[ x y z w ]" with every float as its hex word (AppendSyncTraceHex),
// a transform as its position, a blank and its rotation. No blank follows.
void AppendTraceVector(String& text, const vec3& v);
void AppendTraceQuaternion(String& text, const quat& q);
void AppendTraceTransform(String& text, const Transform& t);

// The eleven hooks; any may be null.
struct TraceHooks {
    void (*stateSwitch)(const StateMachine& machine, const State* from, const State* to);
    void (*stateTickBegin)(const State& state);
    void (*stateTickEnd)(const State& state);
    void (*stateThink)(const State& state);
    void (*actionBeginTick)(const Action& action);
    void (*actionThink)(const Action& action);
    void (*actionEndTick)(const Action& action, int status);
    void (*actionActivated)(const Action& action);
    void (*actionDeactivated)(const Action& action);
    void (*actionAdded)(const Action& parent, const Action& added);
    // The think step of a component's state machine.
    void (*think)(const Component& component);
};

// Copies hooks in (null removes them all). Answers the hooks it replaces,
// all null when none were installed; installing those removes them again.
TraceHooks SetTraceHooks(const TraceHooks* hooks);
// The installed hooks, or null.
const TraceHooks* GetTraceHooks();
// The installed hooks when owner belongs to an entity of the Game world that
// does not suppress its lines, else null: only the Game world's states and
// actions are traced.
const TraceHooks* TraceHooksFor(const Component* owner);

}  // namespace Yx
