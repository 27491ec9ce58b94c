/*
 * Keeps the bookkeeping of one script state and answers questions about it for the allocator
 * callback, the log and the values that stand for engine objects. Of reaches the record from a
 * thread of the state. MayGrow judges a request against m_used before the block changes size, and
 * Resized moves m_used afterwards. SerialOf writes a forward map (exposure id to serial) and the
 * reverse map together, and ForgetSerial removes from both together, so the two directions agree.
 * LocalScriptWork raises a counter that decides which forward map and which number range SerialOf
 * uses.
 */
#include "object/script/script_state_data.h"

#include <cstdint>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/rtti_object.h"
#include "object/script/lua_api.h"
#include "object/script/script_allocate.h"

namespace Yx {
namespace {

constexpr uint32_t kMinSweepCount = 1024;

}  // namespace

ScriptStateData::ScriptStateData(ScriptAllocator* allocator, const char* name, size_t budget)
    : m_allocator(allocator),
      m_name(name != nullptr ? name : "script", -1, kMEMTAG_Object),
      m_budget(budget),
      m_sweepAt(kMinSweepCount),
      m_serialOfExposure(kMEMTAG_Object),
      m_localSerialOfExposure(kMEMTAG_Object),
      m_exposureOfSerial(kMEMTAG_Object),
      m_reported(kMEMTAG_Object) {}

ScriptStateData& ScriptStateData::Of(lua_State* L) {
    void* context = nullptr;
    // The context may be cast only when the allocation function is ScriptAllocate, since another
    // allocator's context can point to anything.
    if (lua_getallocf(L, &context) == ScriptAllocate && context != nullptr)
        return *static_cast<ScriptStateData*>(context);
    // States made without ScriptState: one shared record, never destroyed
    // (such states may close at exit in any order).
    static ScriptStateData* shared = new ScriptStateData(nullptr, "(unnamed)", SIZE_MAX);
    return *shared;
}

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor.
void* ScriptStateData::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Object); }

void ScriptStateData::operator delete(void* block) noexcept { Memory::Free(block); }

bool ScriptStateData::MayGrow(size_t oldSize, size_t newSize) {
    if (newSize <= oldSize)
        return true;
    // m_used already counts the old block, so taking oldSize off first cannot wrap. With 900 bytes
    // in use, growing a block from 100 to 300 gives 1100.
    const size_t after = m_used - oldSize + newSize;
    // The report flag clears only below three quarters of the budget (750 of 1000), so usage
    // hovering at the limit is logged once. Dividing before multiplying keeps a budget of SIZE_MAX
    // from overflowing.
    if (after <= m_budget) {
        // Report the next episode once usage has clearly fallen back.
        if (m_overBudgetReported && after < m_budget / 4 * 3)
            m_overBudgetReported = false;
        return true;
    }
    // No function running on the main thread: the engine itself is pushing
    // or reading outside any protected call, where an error would end the
    // process.
    lua_Debug frame;
    // m_main is null until SetMainThread, so allocations made while the state is being created
    // pass too.
    if (m_main == nullptr || lua_getstack(m_main, 0, &frame) == 0)
        return true;
    if (!m_overBudgetReported) {
        m_overBudgetReported = true;
        Trace::Printf(TT_Lua, TL_Error,
                      "script state '%s': memory budget of %zu bytes exhausted (%zu in use, %zu more asked); "
                      "the script gets 'not enough memory'",
                      Name(), m_budget, m_used, newSize - oldSize);
    }
    return false;
}

bool ScriptStateData::FirstReportAt(const char* position) {
    for (const String& reported : m_reported)
        if (reported == position)
            return false;
    m_reported.PushBack(String(position, -1, kMEMTAG_Object));
    return true;
}

// An object seen both in and outside local work gets two serials, one from each range, and the
// reverse map leads from both to the same id.
uint64_t ScriptStateData::SerialOf(uint64_t exposureId) {
    const bool local = InLocalWork();
    HashTable<uint64_t, uint64_t>& serials = local ? m_localSerialOfExposure : m_serialOfExposure;
    if (const uint64_t* serial = serials.Find(exposureId))
        return *serial;
    if (m_exposureOfSerial.Count() >= m_sweepAt)
        SweepSerials();
    uint64_t& next = local ? m_nextLocalSerial : m_nextSerial;
    // Shared serials end at 2^38 - 1 and local ones at 2^39 - 1. An exhausted range returns 0 and
    // stores nothing, so the ranges never overlap.
    if (next > (local ? kMaxSerial : kFirstLocalSerial - 1))
        return 0;
    const uint64_t serial = next++;
    serials.Set(exposureId, serial);
    m_exposureOfSerial.Set(serial, exposureId);
    return serial;
}

uint64_t ScriptStateData::ExposureOf(uint64_t serial) const {
    const uint64_t* id = m_exposureOfSerial.Find(serial);
    return id != nullptr ? *id : 0;
}

void ScriptStateData::ForgetSerial(uint64_t serial) {
    // The serial's own range picks the forward map, as the call may come in or outside local work.
    // The reverse entry goes last because id points into it.
    if (const uint64_t* id = m_exposureOfSerial.Find(serial)) {
        (serial >= kFirstLocalSerial ? m_localSerialOfExposure : m_serialOfExposure).Remove(*id);
        m_exposureOfSerial.Remove(serial);
    }
}

void ScriptStateData::SweepSerials() {
    // Serials are gathered first because ForgetSerial removes from the table being walked.
    Array<uint64_t> gone(kMEMTAG_Object);
    for (const auto& entry : m_exposureOfSerial)
        if (RTTIObject::FindExposed(entry.value) == nullptr)
            gone.PushBack(entry.key);
    for (uint64_t serial : gone)
        ForgetSerial(serial);
    const uint32_t left = m_exposureOfSerial.Count();
    // With 3000 left the next sweep waits for 6000 entries, with 100 left for 1024, so the cost of
    // a sweep is spread over many new serials.
    m_sweepAt = left * 2 > kMinSweepCount ? left * 2 : kMinSweepCount;
}

LocalScriptWork::LocalScriptWork(lua_State* L) : m_data(&ScriptStateData::Of(L)) { ++m_data->m_localWork; }

LocalScriptWork::~LocalScriptWork() { --m_data->m_localWork; }

}  // namespace Yx
