/*
 * Reduces a Game world to hashes that peers can compare: one word for the whole state, or a list
 * whose differing index tells which part diverged. BuildTickChecksumList and AppendChecksumDetails
 * share one index scheme, so a change of order or count in one must be made in the other, in
 * TickChecksumListLength and in the callers that rely on T + 6. The order in which words and texts
 * are fed in is part of each hash, so peers must build them identically.
 */
#include "sim/lockstep/sync_checksums.h"

#include <algorithm>

#include "core/hash.h"
#include "core/memory_tag.h"
#include "core/seam_registry.h"
#include "object/entity/action.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/rtti_type.h"
#include "object/text/text_output_data_stream.h"
#include "sim/physics_world.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

void AppendName(String& text, const Name& name) {
    TextOutputDataStream stream(kMEMTAG_SyncTrace);
    stream.WriteName(name);
    text.AppendString(stream.Text());
}

uint32_t HashWords(const Array<uint32_t>& words) { return HashBlock(1, words.Data(), words.Count() * 4u); }

// Initialised with a constant, so it is already null before other static initialisers run, and a
// hook installed by one of them is not overwritten.
RulesSyncHash g_rulesSyncHash = nullptr;

}  // namespace

String SyncComponentDescription(const Component& component) {
    String text("", -1, kMEMTAG_SyncTrace);
    AppendName(text, component.GetType().GetName());
    StateMachine* machine = component.GetStateMachine();
    const State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    if (state == nullptr)
        return text;
    text.Append("\n\t\t");
    AppendName(text, state->GetType().GetName());
    const Action* action = machine->GetRootAction().FirstLiveChild();
    if (action != nullptr && action->GetStatus() == Action::InProgress) {
        text.Append("\n\t\t\t");
        AppendName(text, action->GetType().GetName());
    }
    return text;
}

uint32_t SyncComponentHash(const Component& component) {
    return HashString(SyncComponentDescription(component).CStr(), 1);
}

// The descriptions are joined without a separator; starting from the count makes the number of
// components part of the hash as well as their text.
uint32_t SyncComponentListHash(const Array<Component*>& components) {
    String text("", -1, kMEMTAG_SyncTrace);
    for (const Component* component : components)
        text.AppendString(SyncComponentDescription(*component));
    return HashString(text.CStr(), components.Count());
}

const Array<Component*>& SyncComponentList(const SimWorld& world, uint32_t index) {
    return index < world.ListCount() ? world.TypeList(index) : world.UncachedComponents();
}

uint32_t TickChecksumListLength(const SimWorld& world) { return world.ListCount() + 6; }

// Walks the words section by section. For 2, a, b, 0, 1, c, 0 the sections start at 0, 3, 4 and 6
// with lengths 3, 1, 2 and 1.
void PhysicsSectionHashes(const PhysicsWorld& physics, uint32_t (&hashes)[4]) {
    Array<uint32_t> words(kMEMTAG_SyncTrace);
    physics.AppendSyncHashWords(words);
    uint32_t at = 0;
    for (uint32_t& hash : hashes) {
        // A section is its count and then that many words.
        const uint32_t count = at < words.Count() ? words[at] : 0;
        // A count larger than the words left is clipped, so the hash never reads past the array:
        // count 5 with two words after it gives length 3.
        const uint32_t length = at < words.Count() ? std::min<uint32_t>(count, words.Count() - at - 1) + 1 : 0;
        const uint32_t empty = 0;
        hash = length > 0 ? HashBlock(1, words.Data() + at, length * 4u) : HashBlock(1, &empty, 4);
        at += length;
    }
}

// With T = 3 this pushes the trace hash, four component lists (the last without a tick list), then
// physics, time and two generator words: 9 entries, which is T + 6.
void BuildTickChecksumList(SimWorld& world, uint32_t traceHash, uint32_t simRandomWord, Array<uint32_t>& list) {
    list.Clear();
    list.PushBack(traceHash);
    for (uint32_t i = 0; i <= world.ListCount(); ++i)
        list.PushBack(SyncComponentListHash(SyncComponentList(world, i)));
    Array<uint32_t> physics(kMEMTAG_SyncTrace);
    AppendChecksumDetails(world, world.ListCount() + 2, physics);
    list.PushBack(HashWords(physics));
    const double time = world.ElapsedTime();
    list.PushBack(HashBlock(1, &time, sizeof time));
    list.PushBack(world.Random().Peek());
    list.PushBack(simRandomWord);
}

uint32_t TickStateChecksum(SimWorld& world, uint32_t simRandomWord) {
    SyncStateHash hash;
    hash.Word(world.ElapsedTicks());
    hash.Double(world.ElapsedTime());
    hash.Word(world.Random().Peek());
    hash.Word(simRandomWord);
    HashWorldSyncState(world.Index(), hash);
    if (const PhysicsWorld* physics = world.GetPhysicsWorld()) {
        Array<uint32_t> words(kMEMTAG_SyncTrace);
        physics->AppendSyncHashWords(words);
        for (uint32_t word : words)
            hash.Word(word);
    }
    // The rules come last and are optional, so peers only agree when both have a hook installed or
    // neither has.
    if (g_rulesSyncHash != nullptr)
        g_rulesSyncHash(hash);
    return hash.Value();
}

void SetRulesSyncHash(RulesSyncHash hook) { g_rulesSyncHash = hook; }
YX_SEAM("SetRulesSyncHash", "sim/lockstep", g_rulesSyncHash != nullptr);

void AppendChecksumDetails(const SimWorld& world, uint32_t index, Array<uint32_t>& report) {
    const uint32_t lists = world.ListCount();
    // Entry 0 is the trace hash, so list entries are shifted by one: with T = 3, indices 1 to 4
    // read component lists 0 to 3 and index 5 is physics.
    if (index >= 1 && index <= lists + 1) {
        const Array<Component*>& components = SyncComponentList(world, index - 1);
        report.PushBack(components.Count());
        for (const Component* component : components)
            report.PushBack(SyncComponentHash(*component));
    } else if (index == lists + 2) {
        if (const PhysicsWorld* physics = world.GetPhysicsWorld())
            physics->AppendSyncHashWords(report);
        else
            for (int section = 0; section < 4; ++section)
                report.PushBack(0);
    }
}

}  // namespace Yx
