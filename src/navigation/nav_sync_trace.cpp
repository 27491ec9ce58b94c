/*
 * Formats navigation events as text lines and appends them to the sync-trace sink. WriteNavTrace
 * does it in one call; NavTraceLine decides at construction whether it is on, gathers pieces in
 * call order and sends them on Write.
 */
#include "navigation/nav_sync_trace.h"

#include <cstring>

#include "core/vec3.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

bool IsNavTraced() { return IsSyncTraced(EntityWorld::Get(WORLD_Game)); }

// Copies the bits instead of rounding to decimal, so values differing in the last bit trace
// differently; 1.0 gives 0x3F800000.
uint32_t TraceFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void WriteNavTrace(const char* text, std::initializer_list<uint32_t> values) {
    if (!IsNavTraced())
        return;
    String line;
    line.Append(text);
    // Text "Step" with the value 1 becomes "Step 0x00000001 " and a line feed.
    if (line.IsEmpty() || line[line.Length() - 1] != ' ')
        line.AppendChar(' ');
    for (const uint32_t value : values)
        AppendSyncTraceHex(line, value);
    line.AppendChar('\n');
    GetSyncTraceSink()->Append(line.CStr(), line.Length());
}

// The null tests must come first, since the world is read through the entity.
NavTraceLine::NavTraceLine(const Entity* entity)
    : m_on(entity != nullptr && entity->GetWorld() != nullptr && IsSyncTraced(entity->GetWorld())) {}

NavTraceLine& NavTraceLine::Text(const char* text) {
    if (m_on)
        m_line.Text().Append(text);
    return *this;
}

NavTraceLine& NavTraceLine::Name(const Entity* entity) {
    if (m_on)
        AppendSyncTraceName(m_line.Text(), entity != nullptr ? entity->GetName().CStr() : "null");
    return *this;
}

// Unlike Name, a null entity gives an empty name here, not "null".
NavTraceLine& NavTraceLine::NameField(const Entity* entity) {
    if (m_on) {
        AppendSyncTraceName(m_line.Text(), entity != nullptr ? entity->GetName().CStr() : "");
        m_line.Text().AppendChar(' ');
    }
    return *this;
}

NavTraceLine& NavTraceLine::Quaternion(const quat& q) {
    if (m_on)
        AppendTraceQuaternion(m_line.Text(), q);
    return *this;
}

NavTraceLine& NavTraceLine::Word(uint32_t value) {
    if (m_on)
        AppendSyncTraceHex(m_line.Text(), value);
    return *this;
}

NavTraceLine& NavTraceLine::Vector(const vec3& v) {
    if (m_on) {
        AppendTraceVector(m_line.Text(), v);
        m_line.Text().AppendChar(' ');
    }
    return *this;
}

void NavTraceLine::Write() {
    // The sink is looked up again because it may have gone since construction.
    if (!m_on || GetSyncTraceSink() == nullptr)
        return;
    m_line.Text().AppendChar('\n');
    GetSyncTraceSink()->Append(m_line.Text().CStr(), m_line.Text().Length());
    // Switching off makes a second Write, or pieces added later, do nothing.
    m_on = false;
}

}  // namespace Yx
