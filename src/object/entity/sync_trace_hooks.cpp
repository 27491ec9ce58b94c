/*
 * Builds trace lines as text and passes them to one installed sink, and keeps the table of hooks
 * that states and actions report through. A line writer first asks whether the world is traced,
 * then takes a scratch buffer of its thread, appends label and fields, and sends the line with its
 * newline. Sink and hooks are separate globals: either can be installed without the other, but
 * both answer for the same choice of world.
 */
#include "object/entity/sync_trace_hooks.h"

#include <bit>

#include "core/seam_registry.h"
#include "core/string.h"
#include "core/transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_text.h"

namespace Yx {

namespace {
SyncTraceSink* g_sink = nullptr;
TraceHooks g_hooks;
// True while at least one hook in g_hooks is set, so that the getters test one flag instead of the
// whole table.
bool g_hooksInstalled = false;

bool IsTracedWorld(const EntityWorld* world) {
    return world != nullptr && world->Index() == WORLD_Game && !world->IsSyncTraceSuppressed();
}

// "0x" and eight upper-case digits.
constexpr int kHexLength = 10;
// Writes exactly kHexLength characters and no terminator; the caller adds a blank or a zero behind
// them. The shift runs from 28 down to 0, highest digit first: 0x1A gives "0x0000001A".
void FormatHex(uint32_t value, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < 8; ++i)
        out[2 + i] = kDigits[(value >> (28 - 4 * i)) & 0xF];
}
}  // namespace

void SyncTraceSink::AppendRingLine(const char*, uint32_t) {}

SyncTraceSink* SetSyncTraceSink(SyncTraceSink* sink) {
    SyncTraceSink* previous = g_sink;
    g_sink = sink;
    return previous;
}
YX_SEAM("SetSyncTraceSink", "object/entity", g_sink != nullptr);

SyncTraceSink* GetSyncTraceSink() { return g_sink; }

bool IsSyncTraced(const EntityWorld* world) { return g_sink != nullptr && IsTracedWorld(world); }

namespace {
// The buffers are handed out by nesting depth, so a line begun inside another never overwrites the
// outer one's text.
thread_local SyncTraceText t_traceLines[SyncTraceLine::kDepth];
thread_local int32_t t_traceLineDepth = 0;

// The label and a blank unless it ends with one.
void StartTraceLine(String& line, const char* label) {
    line.Append(label);
    if (line.IsEmpty() || line[line.Length() - 1] != ' ')
        line.AppendChar(' ');
}

// Uses g_sink without a test, so callers must have passed IsSyncTraced first.
void SendTraceLine(String& line) {
    line.AppendChar('\n');
    g_sink->Append(line.CStr(), line.Length());
}
}  // namespace

// The slot is chosen before the depth is raised: depths 0 to 3 take the thread's buffers, a fifth
// nested line falls back to m_own. The buffer still holds the last line's text, hence the Empty.
// Lines must end in the reverse order of their making, as scoped locals do, or two live lines
// could share a slot.
SyncTraceLine::SyncTraceLine(const char* start)
    : m_text(t_traceLineDepth < kDepth ? &t_traceLines[t_traceLineDepth] : &m_own) {
    ++t_traceLineDepth;
    m_text->Empty();
    m_text->Append(start);
}

SyncTraceLine::~SyncTraceLine() { --t_traceLineDepth; }

void WriteSyncTraceLine(const EntityWorld* world, const char* label, const char* field1, const char* field2) {
    if (!IsSyncTraced(world))
        return;
    SyncTraceLine scratch;
    String& line = scratch.Text();
    StartTraceLine(line, label);
    for (const char* field : {field1, field2}) {
        if (field == nullptr)
            continue;
        line.Append(field);
        line.AppendChar(' ');
    }
    SendTraceLine(line);
}

void WriteGameSyncTraceLine(const char* label, const char* field1, const char* field2) {
    WriteSyncTraceLine(EntityWorld::Get(WORLD_Game), label, field1, field2);
}

void AppendSyncTraceName(String& text, const char* name) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        // The byte is unsigned, so values from 0x80 up pass and UTF-8 text stays as it is. A blank
        // is 0x20, whose halves 2 and 0 turn "a b" into "a\x20b".
        if (byte > ' ' && byte != '\\' && byte != 0x7F) {
            text.AppendChar(*c);
            continue;
        }
        // There is no terminator in this array, so its length must be passed along.
        const char escaped[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
        text.Append(escaped, 4);
    }
}

void WriteSyncTraceNameLine(const EntityWorld* world, const char* label, const char* name1, const char* name2) {
    if (!IsSyncTraced(world))
        return;
    SyncTraceLine scratch;
    String& line = scratch.Text();
    StartTraceLine(line, label);
    for (const char* name : {name1, name2}) {
        if (name == nullptr)
            continue;
        AppendSyncTraceName(line, name);
        line.AppendChar(' ');
    }
    SendTraceLine(line);
}

void AppendSyncTraceHex(String& text, uint32_t value) {
    char hex[kHexLength + 1];
    FormatHex(value, hex);
    // The blank takes the terminator's place, so all 11 characters are appended by length.
    hex[kHexLength] = ' ';
    text.Append(hex, int(sizeof(hex)));
}

namespace {
// Bit patterns show a difference in the last bit that rounded decimals could hide. The vector (1,
// 0, 0) becomes "< 0x3F800000 0x00000000 0x00000000 >".
void AppendTraceFloats(String& text, char open, char close, const float* values, int count) {
    text.AppendChar(open);
    text.AppendChar(' ');
    for (int i = 0; i < count; ++i)
        AppendSyncTraceHex(text, std::bit_cast<uint32_t>(values[i]));
    text.AppendChar(close);
}
}  // namespace

void AppendTraceVector(String& text, const vec3& v) {
    const float values[3] = {v.x, v.y, v.z};
    AppendTraceFloats(text, '<', '>', values, 3);
}

void AppendSyncTraceVector(String& text, const vec3& v) {
    AppendTraceVector(text, v);
    text.AppendChar(' ');
}

void AppendTraceQuaternion(String& text, const quat& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    AppendTraceFloats(text, '[', ']', values, 4);
}

void AppendTraceTransform(String& text, const Transform& t) {
    AppendTraceVector(text, t.position);
    text.AppendChar(' ');
    AppendTraceQuaternion(text, t.rotation);
}

void WriteSyncTraceHexLine(const EntityWorld* world, const char* label, uint32_t value) {
    // WriteSyncTraceLine tests the world again; testing here as well saves the formatting when
    // nothing is traced.
    if (!IsSyncTraced(world))
        return;
    char hex[kHexLength + 1];
    FormatHex(value, hex);
    hex[kHexLength] = '\0';
    WriteSyncTraceLine(world, label, hex);
}

// The old table is returned as a copy, since g_hooks is overwritten here. A new member of
// TraceHooks must also join the condition below, or a table with only that hook set would count as
// not installed.
TraceHooks SetTraceHooks(const TraceHooks* hooks) {
    const TraceHooks previous = g_hooks;
    g_hooks = hooks ? *hooks : TraceHooks{};
    const TraceHooks& h = g_hooks;
    g_hooksInstalled = h.stateSwitch || h.stateTickBegin || h.stateTickEnd || h.stateThink || h.actionBeginTick ||
                       h.actionThink || h.actionEndTick || h.actionActivated || h.actionDeactivated || h.actionAdded ||
                       h.think;
    return previous;
}
YX_OPTIONAL_SEAM("SetTraceHooks.stateSwitch", "object/entity", g_hooks.stateSwitch != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.stateTickBegin", "object/entity", g_hooks.stateTickBegin != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.stateTickEnd", "object/entity", g_hooks.stateTickEnd != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.stateThink", "object/entity", g_hooks.stateThink != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.actionBeginTick", "object/entity", g_hooks.actionBeginTick != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.actionThink", "object/entity", g_hooks.actionThink != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.actionEndTick", "object/entity", g_hooks.actionEndTick != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.actionActivated", "object/entity", g_hooks.actionActivated != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.actionDeactivated", "object/entity", g_hooks.actionDeactivated != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.actionAdded", "object/entity", g_hooks.actionAdded != nullptr);
YX_OPTIONAL_SEAM("SetTraceHooks.think", "object/entity", g_hooks.think != nullptr);

const TraceHooks* GetTraceHooks() { return g_hooksInstalled ? &g_hooks : nullptr; }

// A component without an entity has no world to judge by, so it gets no hooks.
const TraceHooks* TraceHooksFor(const Component* owner) {
    if (!g_hooksInstalled || owner == nullptr || owner->GetEntity() == nullptr)
        return nullptr;
    return IsTracedWorld(owner->GetEntity()->GetWorld()) ? &g_hooks : nullptr;
}

}  // namespace Yx
