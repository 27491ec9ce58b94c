/*
 * Carries player input from each world's stream to the entities bound to player keys, and sends
 * rumble for an entity to its local pad. FetchInput takes the stream's messages into the world's
 * record, and DispatchInputs unpacks them into the controller entries and feeds the bound
 * entities; messages fetched but not dispatched are dropped by the next fetch. SetUpInputStreams
 * gives the worlds their streams, SetEntityForVG makes the bindings, and ClearInputRecords drops
 * both. The g_recordHooks pointers start null and are tested before each call.
 */
#include "sim/lockstep/input_records.h"

#include "core/seam_registry.h"
#include "core/string.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_stream.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

InputRecordHooks g_recordHooks = {};

// Without ownsMessages the messages are not the record's to delete and are only forgotten. The
// flag falls together with the list, so nothing is deleted twice.
void DeleteMessages(InputRecord& record) {
    if (record.ownsMessages) {
        for (uint32_t i = 0; i < record.messages.Count(); ++i)
            delete record.messages[i];
    }
    record.messages.ClearKeepStorage();
    record.ownsMessages = false;
}

// The records serve the worlds from static initialisation on.
[[maybe_unused]] const bool g_recordHooksInstalled = [] {
    // Only an empty place is filled, so an input source set earlier in static initialisation
    // stays.
    if (GetSimWorldInput() == nullptr)
        SetSimWorldInput(&InputRecords::Get());
    return true;
}();

}  // namespace

InputRecordHooks SetInputRecordHooks(const InputRecordHooks& hooks) {
    const InputRecordHooks previous = g_recordHooks;
    g_recordHooks = hooks;
    return previous;
}
YX_SEAM("SetInputRecordHooks.cutsceneSkipCheck", "sim/lockstep", g_recordHooks.cutsceneSkipCheck != nullptr);
YX_SEAM("SetInputRecordHooks.inputManagerGamepadMode", "sim/lockstep",
        g_recordHooks.inputManagerGamepadMode != nullptr);
YX_SEAM("SetInputRecordHooks.setRumble", "sim/lockstep", g_recordHooks.setRumble != nullptr);
YX_SEAM("SetInputRecordHooks.setRumblePaused", "sim/lockstep", g_recordHooks.setRumblePaused != nullptr);

const InputRecordHooks& GetInputRecordHooks() { return g_recordHooks; }

SimWorld* SimWorldAt(uint32_t index) {
    SimulationManager* manager = SimulationManager::Get();
    return manager ? manager->World(index) : nullptr;
}

float GameElapsedTime() {
    SimWorld* game = SimWorldAt(WORLD_Game);
    return game ? float(game->ElapsedTime()) : 0.0f;
}

// May be called again to change the rules, since SetStream deletes the stream it replaces. A value
// outside the three cases leaves game and local null, and IsInputReady then answers false for
// those two worlds.
void SetUpInputStreams(InputRecords& records, InputStreamRules rules) {
    InputStream* game = nullptr;
    InputStream* local = nullptr;
    switch (rules) {
        case InputStreamRules::kEngine:
            game = new GatewayInputStream();
            local = new RealtimeInputStream();
            break;
        case InputStreamRules::kMission:
            game = new SlaveInputStream();
            local = new RealtimeInputStream();
            break;
        case InputStreamRules::kLobby:
            game = new RPCInputStream();
            local = new EmptyInputStream();
            break;
    }
    records.SetStream(WORLD_Game, game);
    records.SetStream(WORLD_FX, new EmptyInputStream());
    records.SetStream(WORLD_Debug, new EmptyInputStream());
    records.SetStream(WORLD_LocalGame, local);
}

InputRecords& InputRecords::Get() {
    // Never destroyed: the worlds may ask for input during static teardown.
    static InputRecords* records = new InputRecords();
    return *records;
}

InputRecords::~InputRecords() {
    if (GetSimWorldInput() == this)
        SetSimWorldInput(nullptr);
    ClearInputRecords();
}

// Takes ownership in every case, so a stream for a world out of range is deleted at once. The new
// stream is stored before the old one is deleted, so the record never points at a dead stream, and
// setting the same stream again deletes nothing.
void InputRecords::SetStream(uint32_t world, InputStream* stream) {
    if (world >= kSimWorldCount) {
        delete stream;
        return;
    }
    InputStream* previous = m_records[world].stream;
    m_records[world].stream = stream;
    if (previous != stream)
        delete previous;
}

bool InputRecords::IsInputReady(uint32_t world) {
    InputStream* stream = Stream(world);
    return stream != nullptr && stream->IsReady();
}

void InputRecords::UpdateInput(uint32_t world) {
    if (InputStream* stream = Stream(world))
        stream->Update();
}

void InputRecords::FetchInput(uint32_t world) {
    InputStream* stream = Stream(world);
    if (stream == nullptr)
        return;
    InputRecord& record = m_records[world];
    // Whatever an earlier fetch left undelivered goes first.
    DeleteMessages(record);
    // The answer tells whether the messages now belong to the record, in which case DispatchInputs
    // or DeleteMessages must delete them.
    record.ownsMessages = stream->GetInput(record.messages);
}

// All messages are unpacked before any entity sees input, so no entity acts on a half-filled tick.
// Entries are found by player index, the key given to SetEntityForVG; a message for a player
// without an entry has no effect but is still deleted if owned.
void InputRecords::DispatchInputs(uint32_t world, float step) {
    if (world >= kSimWorldCount)
        return;
    InputRecord& record = m_records[world];
    // A player without a message this tick counts as neutral.
    for (auto& entry : record.controllers)
        entry.value.state.current.Reset();
    for (uint32_t i = 0; i < record.messages.Count(); ++i) {
        InputMessage* message = record.messages[i];
        // A dropped player's entry of the slot is empty.
        if (message == nullptr)
            continue;
        ControllerEntry* entry = record.controllers.Find(message->PlayerIndex());
        // A heartbeat's supplement fills the rest of the same pad.
        if (entry != nullptr)
            for (const InputMessage* part = message; part != nullptr; part = part->Supplement())
                part->UnpackTo(entry->state, EntityRef::Resolve(&entry->entity));
        if (record.ownsMessages)
            delete message;
    }
    record.messages.ClearKeepStorage();
    record.ownsMessages = false;

    const bool game = world == WORLD_Game;
    SimWorld* simWorld = game ? SimWorldAt(WORLD_Game) : nullptr;
    bool skipHeld = false;
    int32_t frameCount = 0;
    for (auto& item : record.controllers) {
        ControllerEntry& entry = item.value;
        // Runs for entries without a live entity too, so their pad state keeps advancing. Where
        // there is one, the current state of its state machine gets the input before the
        // controller does.
        entry.state.Update(step);
        if (Entity* entity = EntityRef::Resolve(&entry.entity)) {
            if (Component* controller = entity->GetInputController()) {
                StateMachine* machine = controller->GetStateMachine();
                if (State* state = machine ? machine->GetCurrentState() : nullptr)
                    state->ProcessInput(entry.state);
                controller->ProcessInput(entry.state);
            }
        }
        if (game) {
            // skipHeld gathers over the players while frameCount is simply the last one visited.
            // If the first of two players holds B and the second does not, both trace lines say
            // "true"; in the opposite case they say "false" and then "true".
            skipHeld = skipHeld || entry.state.held[kButton_B];
            frameCount = entry.state.frameCount;
            if (IsSyncTraced(simWorld)) {
                String hex;
                AppendSyncTraceHex(hex, uint32_t(frameCount));
                const String field(hex.CStr(), int(hex.Length()) - 1);
                WriteSyncTraceLine(simWorld, "Input infos:  ", skipHeld ? "true" : "false", field.CStr());
            }
        }
    }
    // Called once per dispatch of the game world, even without controllers, when it gets false and
    // 0.
    if (game && g_recordHooks.cutsceneSkipCheck)
        g_recordHooks.cutsceneSkipCheck(skipHeld, frameCount);
}

// The entity references are released by hand before their entries go. Messages are let go before
// the stream, so no record keeps pointers to messages a deleted stream may have owned. The emptied
// records can be set up again.
void InputRecords::ClearInputRecords() {
    for (InputRecord& record : m_records) {
        for (auto& item : record.controllers)
            EntityRef::Release(&item.value.entity);
        record.controllers.Clear();
        DeleteMessages(record);
        record.messages.Clear();
        delete record.stream;
        record.stream = nullptr;
    }
}

InputRecord* InputRecords::RecordOf(const Entity& entity) {
    const EntityWorld* world = entity.GetWorld();
    return world && world->Index() < kSimWorldCount ? &m_records[world->Index()] : nullptr;
}

bool InputRecords::SetEntityForVG(Entity& entity, int32_t key) {
    InputRecord* record = RecordOf(entity);
    if (record == nullptr)
        return false;
    ControllerEntry* entry = record->controllers.FindOrInsert(key);
    if (entry == nullptr)
        return false;
    EntityRef::SetEntity(&entry->entity, &entity);
    return true;
}

// A linear search that stops at the first match, so an entity bound under two keys answers with
// the one visited first.
Pair<int32_t, ControllerEntry*> InputRecords::FindBound(InputRecord& record, const Entity& entity) {
    for (auto& item : record.controllers) {
        Entity* bound = EntityRef::Resolve(&item.value.entity);
        if (bound == &entity)
            return {item.key, &item.value};
    }
    return {-1, nullptr};
}

// Only the binding changes; the entry keeps its key and pad state. The record is found through
// oldEntity's world, so oldEntity must still be in that world.
void InputRecords::ReplaceEntityForVG(const Entity& oldEntity, Entity* newEntity) {
    InputRecord* record = RecordOf(oldEntity);
    if (record == nullptr)
        return;
    ControllerEntry* entry = FindBound(*record, oldEntity).second;
    if (entry != nullptr)
        EntityRef::SetEntity(&entry->entity, newEntity);
}

int32_t InputRecords::GetVGForEntity(const Entity& entity) {
    InputRecord* record = RecordOf(entity);
    return record ? FindBound(*record, entity).first : -1;
}

// Goes from entity to player key to local pad: an entity bound to key 2 answers 0 if the stream
// puts key 2 on pad 0. A player for whom GetLocalPad answers false gives -1, as does rumble or
// gamepad mode being off.
int32_t InputRecords::LocalSlotOf(const Entity* entity) {
    if (entity == nullptr || !gamepadMode || !rumbleEnabled)
        return -1;
    InputRecord* record = RecordOf(*entity);
    if (record == nullptr || record->stream == nullptr)
        return -1;
    const int32_t key = FindBound(*record, *entity).first;
    int32_t slot = -1;
    return key >= 0 && record->stream->GetLocalPad(slot, key) ? slot : -1;
}

// Gamepad mode is asked twice, from the hook here and from the member in LocalSlotOf, and both
// must agree. Without the hook nothing rumbles.
void InputRecords::RumbleForEntity(const Entity* entity, float low, float high, float duration, float priority) {
    if (g_recordHooks.inputManagerGamepadMode == nullptr || !g_recordHooks.inputManagerGamepadMode())
        return;
    const int32_t slot = LocalSlotOf(entity);
    if (slot >= 0 && g_recordHooks.setRumble)
        g_recordHooks.setRumble(slot, low, high, duration, priority);
}

void InputRecords::PauseRumbleForEntity(const Entity* entity, bool paused) {
    const int32_t slot = LocalSlotOf(entity);
    if (slot >= 0 && g_recordHooks.setRumblePaused)
        g_recordHooks.setRumblePaused(slot, paused);
}

}  // namespace Yx
