// The per-world input records: each world's input stream (owned), the
// messages of its current tick and one controller state per virtual gamepad,
// each optionally bound to the entity that gamepad drives. Every tick the
// record turns the tick's pad messages into controller states and hands each
// bound entity its state.
//
// The records are one table for the whole run; they serve the simulation
// worlds through SimWorldInput, installed at static initialisation.
//
// Determinism: controllers are visited in the hash table's slot order, which
// depends only on the keys and the table's growth, the same on every peer.
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/pair.h"
#include "input/input_state.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "sim/sim_world_input.h"

namespace Yx {

class Entity;
class InputMessage;
class InputStream;
class SimWorld;

struct ControllerEntry {
    ControllerState state;
    // A counted handle of the bound entity, -1 when none.
    EntityHandle entity = kNoEntity;
};

struct InputRecord {
    // By virtual gamepad number (the lock-step player index).
    HashTable<int32_t, ControllerEntry> controllers;
    // Owned; null until the rules set one.
    InputStream* stream = nullptr;
    Array<InputMessage*> messages;
    // The messages are deleted after delivery.
    bool ownsMessages = false;
};

// What the records need above the simulation; a null member does nothing.
struct InputRecordHooks {
    // Game world, every tick: whether any controller holds "b" and the last
    // controller's frame count (the cutscene skip check).
    void (*cutsceneSkipCheck)(bool skipHeld, int32_t frameCount);
    // The input manager's own gamepad mode; null counts as off.
    bool (*inputManagerGamepadMode)();
    // The rumble request and pause state of a local pad slot.
    void (*setRumble)(int32_t slot, float low, float high, float duration, float priority);
    void (*setRumblePaused)(int32_t slot, bool paused);
};

InputRecordHooks SetInputRecordHooks(const InputRecordHooks& hooks);
const InputRecordHooks& GetInputRecordHooks();

class InputRecords : public SimWorldInput {
public:
    // The run's table.
    static InputRecords& Get();

    InputRecords() = default;
    ~InputRecords() override;
    InputRecords(const InputRecords&) = delete;
    InputRecords& operator=(const InputRecords&) = delete;

    InputRecord& Record(uint32_t world) { return m_records[world]; }
    // Replaces world's stream (owned; null: none), deleting the previous.
    void SetStream(uint32_t world, InputStream* stream);
    InputStream* Stream(uint32_t world) const { return world < kSimWorldCount ? m_records[world].stream : nullptr; }

    // SimWorldInput. A world without a stream is not ready.
    bool IsInputReady(uint32_t world) override;
    void UpdateInput(uint32_t world) override;
    void FetchInput(uint32_t world) override;
    void DispatchInputs(uint32_t world, float step) override;
    void ClearInputRecords() override;

    // Binds the gamepad key of the entity's world to entity, creating the
    // controller when absent. False without a world or memory.
    bool SetEntityForVG(Entity& entity, int32_t key);
    // Moves the binding of oldEntity to newEntity (null: unbinds).
    void ReplaceEntityForVG(const Entity& oldEntity, Entity* newEntity);
    // The gamepad key bound to entity, or -1.
    int32_t GetVGForEntity(const Entity& entity);
    // Rumble on the local pad of the gamepad driving entity, when gamepad
    // mode and rumble are on and the gamepad is a local player's.
    void RumbleForEntity(const Entity* entity, float low, float high, float duration, float priority);
    void PauseRumbleForEntity(const Entity* entity, bool paused);

    // A copy of the input manager's gamepad mode and the rumble option.
    bool gamepadMode = false;
    bool rumbleEnabled = false;

private:
    // The record of entity's world, or null.
    InputRecord* RecordOf(const Entity& entity);
    // The controller bound to entity; dead bindings met on the way are
    // released. Null when none.
    Pair<int32_t, ControllerEntry*> FindBound(InputRecord& record, const Entity& entity);
    // The local pad slot driving entity, or -1.
    int32_t LocalSlotOf(const Entity* entity);

    InputRecord m_records[kSimWorldCount];
};

// The rule sets that choose the worlds' streams.
enum class InputStreamRules { kEngine, kMission, kLobby };
// The rules' stream set-up: replaces (and deletes) the streams of worlds 0
// to 3 with the kinds rules drive them by; world 4 keeps its stream.
void SetUpInputStreams(InputRecords& records, InputStreamRules rules);

// The simulation world of number index, or null.
SimWorld* SimWorldAt(uint32_t index);
// The Game world's elapsed time as sent on the wire; 0 without it.
float GameElapsedTime();

}  // namespace Yx
