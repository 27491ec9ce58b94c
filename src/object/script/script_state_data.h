// ScriptStateData: what the script host keeps for one script state beside
// the scripting library's own: the application's allocator and the memory
// budget, the state's name for the log, whether it runs Game-world scripts,
// the serials engine objects carry as script values, whether the state is
// doing this machine's own work (LocalScriptWork), and the script positions
// already reported for walking keys that have no fixed order.
//
// Every thread of a state (coroutines too) reaches it in constant time
// through the state's allocation context, which ScriptState::Create makes
// this record. A state made by other means has none; Of then answers one
// process-wide record without a budget.
//
// Ownership: the ScriptState that created it. Threading: the state's thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"

struct lua_State;

namespace Yx {

class ScriptAllocator;

class ScriptStateData {
public:
    ScriptStateData(ScriptAllocator* allocator, const char* name, size_t budget);
    ScriptStateData(const ScriptStateData&) = delete;
    ScriptStateData& operator=(const ScriptStateData&) = delete;

    // The record of L's state.
    static ScriptStateData& Of(lua_State* L);

    // Counted under the "Object" memory tag: the host's bookkeeping, not the
    // state's own memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // ---- Memory (ScriptAllocate).
    ScriptAllocator* Allocator() const { return m_allocator; }
    // Bytes the state holds, and the most it may hold while a script runs.
    size_t Used() const { return m_used; }
    size_t Budget() const { return m_budget; }
    void SetBudget(size_t bytes) { m_budget = bytes; }
    // Whether a block may grow from oldSize to newSize bytes. Past the
    // budget it may not while a script runs (the library then raises its
    // "not enough memory" error, reported here once until usage falls
    // back); engine code working on the state outside any script is let
    // through, so that it never meets an error it cannot catch.
    bool MayGrow(size_t oldSize, size_t newSize);
    // Records that a block of oldSize bytes now has newSize.
    void Resized(size_t oldSize, size_t newSize) { m_used = m_used - oldSize + newSize; }

    // The state's main thread, known once the library made the state.
    void SetMainThread(lua_State* L) { m_main = L; }

    // ---- Naming and reporting.
    const char* Name() const { return m_name.CStr(); }
    // A state that runs Game-world scripts reports what could split peers.
    bool IsLockStep() const { return m_lockStep; }
    void SetLockStep(bool lockStep) { m_lockStep = lockStep; }
    // Inside LocalScriptWork: the state runs this machine's own work (the
    // user interface, the Flash movies' calls, the local debug console).
    bool InLocalWork() const { return m_localWork > 0; }
    // What must be alike on every peer is checked: a lock-step state outside
    // local work.
    bool IsGameWorldWork() const { return m_lockStep && m_localWork == 0; }
    // True the first time a position is given (later ones are not logged
    // again).
    bool FirstReportAt(const char* position);

    // ---- Engine objects by serial (script_object_values).
    // The serial of an exposure id: assigned on first use, counting up from
    // 1 in this state only, never reused. 0 when the serials ran out. Local
    // work counts in a range of its own (from kFirstLocalSerial) with a map
    // of its own, so that what the user interface sees first never moves
    // the serials, and with them the walk order, that Game-world scripts
    // get.
    uint64_t SerialOf(uint64_t exposureId);
    // The exposure id a serial was given for, 0 when unknown or forgotten.
    uint64_t ExposureOf(uint64_t serial) const;
    // Drops a serial whose object is gone.
    void ForgetSerial(uint64_t serial);
    static constexpr uint64_t kMaxSerial = (uint64_t(1) << 39) - 1;
    static constexpr uint64_t kFirstLocalSerial = uint64_t(1) << 38;

private:
    // Drops the serials of objects that are gone once there are twice as
    // many as after the last sweep, so that a long game holds only live
    // ones.
    void SweepSerials();

    friend class LocalScriptWork;

    ScriptAllocator* m_allocator;
    String m_name;
    size_t m_budget;
    size_t m_used = 0;
    lua_State* m_main = nullptr;
    bool m_lockStep = false;
    bool m_overBudgetReported = false;
    uint32_t m_localWork = 0;
    uint64_t m_nextSerial = 1;
    uint64_t m_nextLocalSerial = kFirstLocalSerial;
    uint32_t m_sweepAt;
    HashTable<uint64_t, uint64_t> m_serialOfExposure;
    HashTable<uint64_t, uint64_t> m_localSerialOfExposure;
    HashTable<uint64_t, uint64_t> m_exposureOfSerial;
    Array<String> m_reported;
};

// Marks the work of this machine alone in a state that Game-world scripts
// share (the game's script state): the user interface's calls, the Flash
// movies' and the local debug console's. Within it the state hands out
// serials (of engine objects and of tostring's texts) from sequences of
// their own, and the lock-step checks that exist for peers' sake (the
// ordered walk's error, collectgarbage's options) do not apply. Nests.
// Threading: the state's thread.
class LocalScriptWork {
public:
    explicit LocalScriptWork(lua_State* L);
    ~LocalScriptWork();
    LocalScriptWork(const LocalScriptWork&) = delete;
    LocalScriptWork& operator=(const LocalScriptWork&) = delete;

private:
    ScriptStateData* m_data;
};

}  // namespace Yx
