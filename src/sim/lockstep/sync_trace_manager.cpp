/*
 * Turns object-model events into trace text and keeps that text in two rings. Hook functions build
 * a line in a scratch string and pass it through Emit to the manager made last, whose Append adds
 * it to the current block; ring lines take a separate way through PutLine. BeginTick moves to the
 * next block, HashCurrentBlock hashes it and Dump writes both rings from oldest to newest. Text
 * reaches a block only after both Reserve and InstallHooks, and since Disable destroys the blocks,
 * tracing again needs another Reserve. The manager pointer and the nesting depth are shared by the
 * whole process.
 */
#include "sim/lockstep/sync_trace_manager.h"

#include <bit>

#include "core/hash.h"
#include "core/matrix44.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "object/entity/action.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/entity/sync_trace_text.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

namespace {

// Not owned: the constructor sets it, and the destructor clears it only if it still names the
// manager being destroyed.
SyncTraceManager* g_manager = nullptr;
// How deep state and action ticks are nested; action lines are indented by
// as many tabs.
int32_t g_depth = 0;
constexpr uint32_t kMaxActionChain = 16;

bool Writing() { return g_manager != nullptr && g_manager->IsEnabled(); }

// Dereferences g_manager unchecked, so callers must have passed Writing() first. The newline goes
// into the caller's string.
void Emit(String& line) {
    line.AppendChar('\n');
    g_manager->Append(line.CStr(), line.Length());
}

void AppendTabs(String& line) {
    for (int32_t i = 0; i < g_depth; ++i)
        line.AppendChar('\t');
}

void AppendWord(String& line, const char* word) {
    line.Append(word);
    line.AppendChar(' ');
}

const char* EntityName(const Component* component) {
    const Entity* entity = component != nullptr ? component->GetEntity() : nullptr;
    return entity != nullptr ? entity->CStr() : "";
}

const char* ComponentType(const Component* component) {
    return component != nullptr ? component->GetType().CStr() : "";
}

// The plain root actions of state machines write no begin, think or end
// lines.
bool IsIgnored(const Action& action) { return &action.GetType() == &Action::StaticType(); }

// entity->component[State<Root->...->action>]
void AppendActionPath(String& line, const Action& action) {
    const Component* owner = action.GetOwner();
    AppendSyncTraceName(line, EntityName(owner));
    line.Append("->");
    line.Append(ComponentType(owner));
    StateMachine* machine = owner != nullptr ? owner->GetStateMachine() : nullptr;
    if (machine == nullptr)
        return;
    const Action* chain[kMaxActionChain];
    uint32_t count = 0;
    const Action* root = &machine->GetRootAction();
    // Collects from the action upwards, so chain[0] is the action itself and the last entry is the
    // root when the walk gets there.
    for (const Action* at = &action; at != nullptr && count < kMaxActionChain; at = at->GetParent()) {
        chain[count++] = at;
        if (at == root)
            break;
    }
    // The root was not reached: the action hangs outside this machine's tree or lies more than 16
    // levels deep. The line then keeps only entity and component.
    if (count == 0 || chain[count - 1] != root)
        return;
    const State* state = machine->GetCurrentState();
    if (state != nullptr) {
        line.AppendChar('[');
        line.Append(state->GetType().CStr());
    }
    line.AppendChar('<');
    // Runs backwards to print the root first: with count 3 it visits 2, 1, 0 and puts an arrow
    // after 2 and 1. The test-then-decrement form keeps the unsigned index from wrapping at 0.
    for (uint32_t i = count; i-- > 0;) {
        line.Append(chain[i]->GetType().CStr());
        if (i != 0)
            line.Append("->");
    }
    line.AppendChar('>');
    if (state != nullptr)
        line.AppendChar(']');
}

void OnStateSwitch(const StateMachine& machine, const State* from, const State* to) {
    if (!Writing())
        return;
    SyncTraceLine scratch("State Switch (from to) ");
    String& line = scratch.Text();
    AppendSyncTraceName(line, EntityName(machine.GetOwner()));
    line.AppendChar(' ');
    AppendWord(line, ComponentType(machine.GetOwner()));
    AppendWord(line, from != nullptr ? from->GetType().CStr() : "<None>");
    AppendWord(line, to != nullptr ? to->GetType().CStr() : "<None>");
    Emit(line);
}

void OnStateTickBegin(const State& state) {
    if (!Writing())
        return;
    // The state's own line has a fixed single tab, but the raised depth pushes its actions further
    // in: from depth 0, the first action below it gets two tabs.
    ++g_depth;
    SyncTraceLine scratch("\tState Tick: ");
    String& line = scratch.Text();
    AppendWord(line, state.GetType().CStr());
    Emit(line);
}

void OnStateTickEnd(const State&) {
    // InstallHooks resets the depth, so when tracing starts in the middle of a tick an end can
    // arrive without its begin; the test keeps the depth from going negative.
    if (Writing() && g_depth > 0)
        --g_depth;
}

void OnStateThink(const State&) {
    if (!Writing())
        return;
    SyncTraceLine line("\tState OnThink ");
    Emit(line.Text());
}

void OnActionBeginTick(const Action& action) {
    if (!Writing() || IsIgnored(action))
        return;
    // Raised before the tabs are written, while OnActionEndTick lowers it after its line, so the
    // begin, think and end lines of one action share an indent.
    ++g_depth;
    SyncTraceLine scratch;
    String& line = scratch.Text();
    AppendTabs(line);
    line.Append("Action Begin Tick ");
    AppendWord(line, action.GetType().CStr());
    Emit(line);
}

void OnActionThink(const Action& action) {
    if (!Writing() || IsIgnored(action))
        return;
    SyncTraceLine scratch;
    String& line = scratch.Text();
    AppendTabs(line);
    line.Append("Action OnThink ");
    Emit(line);
}

void OnActionEndTick(const Action& action, int status) {
    if (!Writing() || IsIgnored(action))
        return;
    SyncTraceLine scratch;
    String& line = scratch.Text();
    AppendTabs(line);
    line.Append("Action End Tick (return) ");
    AppendWord(line, Action::StatusName(status));
    Emit(line);
    if (g_depth > 0)
        --g_depth;
}

// Has no IsIgnored test, so plain root actions do show up in activation lines.
void OnActionEvent(const char* label, const Action& action) {
    if (!Writing())
        return;
    SyncTraceLine scratch(label);
    String& line = scratch.Text();
    AppendActionPath(line, action);
    Emit(line);
}

void OnActionActivated(const Action& action) { OnActionEvent("Action Activated ", action); }

void OnActionDeactivated(const Action& action) { OnActionEvent("Action Deactivated ", action); }

void OnActionAdded(const Action& parent, const Action& added) {
    if (!Writing())
        return;
    SyncTraceLine scratch("Action Added ");
    String& line = scratch.Text();
    AppendWord(line, added.GetType().CStr());
    AppendActionPath(line, parent);
    Emit(line);
}

void OnThink(const Component&) {
    if (!Writing())
        return;
    SyncTraceLine line("  OnThink ");
    Emit(line.Text());
}

// The entries are positional and must follow the member order of TraceHooks. Several share a
// signature, so swapping OnActionBeginTick and OnActionThink, for example, would still compile.
constexpr TraceHooks kHooks = {
    OnStateSwitch,   OnStateTickBegin,  OnStateTickEnd,      OnStateThink,  OnActionBeginTick, OnActionThink,
    OnActionEndTick, OnActionActivated, OnActionDeactivated, OnActionAdded, OnThink,
};

// The cast is there because Serialize takes a mutable pointer; only a writing stream may come
// here, which Dump checks before its first call.
void Write(Stream& out, const char* text, uint32_t length) { out.Serialize(const_cast<char*>(text), length); }

void Write(Stream& out, const String& text) { Write(out, text.CStr(), text.Length()); }

}  // namespace

SyncTraceManager::SyncTraceString::SyncTraceString() : text(kMEMTAG_SyncTrace) {}

String& SyncTraceManager::SyncTraceString::AppendHex(String& line, uint32_t value) {
    AppendSyncTraceHex(line, value);
    return line;
}

SyncTraceManager::SyncTraceManager() : m_blocks(kMEMTAG_SyncTrace), m_lines(kMEMTAG_SyncTrace) { g_manager = this; }

// Disable takes out the trace hooks whoever installed them, so it runs only while this manager is
// the sink; otherwise destroying an idle manager would stop another one's tracing.
SyncTraceManager::~SyncTraceManager() {
    if (GetSyncTraceSink() == this)
        Disable();
    if (g_manager == this)
        g_manager = nullptr;
}

SyncTraceManager* SyncTraceManager::Get() { return g_manager; }

SyncTraceManager* SyncTraceManager::Tracing() {
    return g_manager != nullptr && g_manager->m_enabled ? g_manager : nullptr;
}

void SyncTraceManager::AppendString(String& line, const String& text) {
    line.AppendString(text);
    line.AppendChar(' ');
}

void SyncTraceManager::AppendLast(String& line, const String& text) { line.AppendString(text); }

void SyncTraceManager::AppendTransform(String& line, const Matrix44& matrix) {
    line.Append("{ ");
    for (int row = 0; row < 4; ++row) {
        if (row != 0)
            line.Append("}, { ");
        // Bit patterns show differences that rounded decimals would hide: 0.0f gives 0x00000000
        // and -0.0f gives 0x80000000.
        for (int column = 0; column < 4; ++column)
            AppendSyncTraceHex(line, std::bit_cast<uint32_t>(matrix.m[row][column]));
    }
    line.Append("} ");
}

void SyncTraceManager::Reserve() {
    if (m_requestedBlocks > 0) {
        const uint32_t old = m_blocks.Count();
        m_blocks.Resize(uint32_t(m_requestedBlocks));
        for (uint32_t i = old; i < m_blocks.Count(); ++i)
            m_blocks[i].text.Reserve(kBlockReserve);
        // A smaller ring could leave the old index out of range. Without blocks the index may stay
        // as it is, because every user tests for an empty ring first.
        m_currentBlock = 0;
    } else {
        m_blocks.Clear();
    }
    m_lines.Clear();
    m_lines.Reserve(kLineRingSize);
    m_currentLine = 0;
}

void SyncTraceManager::BeginTick(uint32_t tick) {
    if (m_blocks.IsEmpty())
        return;
    const int32_t length = int32_t(m_blocks[uint32_t(m_currentBlock)].text.Length());
    if (length > m_largestBlock)
        m_largestBlock = length;
    // Widened to 64 bits so that the largest tick plus one does not wrap before the modulo. With
    // 32 blocks, tick 40 uses block 41 % 32 = 9.
    m_currentBlock = int32_t((uint64_t(tick) + 1) % m_blocks.Count());
    SyncTraceText& block = m_blocks[uint32_t(m_currentBlock)].text;
    block.Empty();
    block.Reserve(kBlockReserve);
}

const String& SyncTraceManager::CurrentBlock() const {
    // Static, so that the returned reference stays valid when there is no block.
    static const String kEmpty;
    return m_blocks.IsEmpty() ? kEmpty : m_blocks[uint32_t(m_currentBlock)].text;
}

uint32_t SyncTraceManager::HashCurrentBlock(uint32_t seed) const {
    const String& block = CurrentBlock();
    return HashStringN(block.CStr(), block.Length(), seed);
}

void SyncTraceManager::AddLine(const String& line) { PutLine(line.CStr(), line.Length()); }

void SyncTraceManager::PutLine(const char* text, uint32_t length) {
    if (m_currentLine >= int32_t(kLineRingSize))
        m_currentLine = 0;
    // A line written over keeps its storage where the new one fits.
    if (uint32_t(m_currentLine) < m_lines.Count())
        m_lines[uint32_t(m_currentLine)].Assign(text, int(length));
    else
        m_lines.PushBack(String(text, int(length), kMEMTAG_SyncTrace));
    // Names the next slot to write. Once the ring is full this is also the oldest line, which Dump
    // relies on.
    m_currentLine = (m_currentLine + 1) % int32_t(kLineRingSize);
}

void SyncTraceManager::Append(const char* text, uint32_t length) {
    if (m_enabled && !m_blocks.IsEmpty())
        m_blocks[uint32_t(m_currentBlock)].text.Append(text, int(length));
}

void SyncTraceManager::AppendRingLine(const char* text, uint32_t length) {
    if (m_enabled)
        PutLine(text, length);
}

void SyncTraceManager::Dump(Stream& out, bool force) {
    // Nothing here clears m_dumped, so a manager makes at most one unforced dump, and a forced one
    // uses it up too. A stream that is not writing leaves the flag alone.
    if ((m_dumped && !force) || !out.IsWriting())
        return;
    const uint32_t lines = m_lines.Count();
    Write(out, String::Format("localBuffer=%u %u\n", lines, uint32_t(m_currentLine)));
    Write(out, String("-[start]-----------------------------------------------------------------\n"));
    for (uint32_t i = 0; i < lines; ++i) {
        const String& line = m_lines[(uint32_t(m_currentLine) + i) % lines];
        if (!line.IsEmpty())
            Write(out, line);
    }
    Write(out, String("-[end]-----------------------------------------------------------------\n"));
    const uint32_t blocks = m_blocks.Count();
    Write(out, String::Format("NB=%u\n", blocks));
    Write(out, String::Format("*[start][compressed:%s]*****************************************************************"
                              "****\n",
                              "false"));
    for (uint32_t n = 0; n < blocks; ++n) {
        // Starts just after the current block so that the current one comes last: with 4 blocks
        // and current 1 the order is 2, 3, 0, 1. The printed number is this position, not the
        // tick, and skipped empty blocks leave gaps in it.
        const String& block = m_blocks[(uint32_t(m_currentBlock) + n + 1) % blocks].text;
        if (block.IsEmpty())
            continue;
        Write(out,
              String::Format("\n*[%d]******************************************************************************\n",
                             int(n)));
        Write(out, block);
    }
    Write(out, String("\n*[end]***************************************************************************\n"));
    m_dumped = true;
}

void SyncTraceManager::InstallHooks() {
    SetTraceHooks(&kHooks);
    SyncTraceSink* previous = SetSyncTraceSink(this);
    if (previous != this)
        m_previousSink = previous;
    m_enabled = true;
    g_depth = 0;
}

// The line ring is left alone, so its lines can still be dumped afterwards.
void SyncTraceManager::Disable() {
    m_blocks.Clear();
    m_enabled = false;
    if (GetSyncTraceSink() == this)
        SetSyncTraceSink(nullptr);
    SetTraceHooks(nullptr);
    m_previousSink = nullptr;
    m_largestBlock = kInitialLargest;
    g_depth = 0;
}

// Writes to this manager, not to g_manager as Emit does, and Append drops the line while disabled.
// Label "A" with 1 and 255 gives "A 0x00000001 0x000000FF ".
void SyncTraceManager::AppendValuesLine(const char* label, const uint32_t* values, uint32_t count) {
    SyncTraceLine scratch(label);
    String& line = scratch.Text();
    line.AppendChar(' ');
    for (uint32_t i = 0; i < count; ++i)
        AppendSyncTraceHex(line, values[i]);
    line.AppendChar('\n');
    Append(line.CStr(), line.Length());
}

}  // namespace Yx
