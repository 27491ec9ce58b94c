// Lock-step input messages: everything a player does that changes the shared
// simulation (the pad of every tick, checksums, pause, options, debug
// commands, player removal, surrender, input-delay changes, ignored buttons,
// weapon operations). Every peer applies the same messages in the same tick.
//
// Wire form: the type code as one byte (moved by the carrier), then the
// kind's payload through Serialize. Multi-byte fields are little-endian,
// floats IEEE single precision, texts as String::Serialize moves them.
// Reading checks every size and kind and refuses non-finite floats, so a
// hostile or truncated message is dropped, never applied.
//
// Messages come from the engine allocator (tag "Network"); the creator owns
// them. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/quat.h"
#include "core/string.h"
#include "core/vec3.h"
#include "input/input_state.h"

namespace Yx {

class ControllerState;
class Entity;
class Stream;

enum InputMessageType : uint8_t {
    kInputMsg_DebugCommand = 1,
    kInputMsg_Heartbeat = 2,
    kInputMsg_Checksum = 3,
    kInputMsg_Pause = 4,
    kInputMsg_Options = 5,
    kInputMsg_RemovePlayer = 6,
    kInputMsg_Surrender = 7,
    kInputMsg_InputDelay = 8,
    kInputMsg_IgnoreButton = 9,
    kInputMsg_HeartbeatExtended = 10,
    kInputMsg_WeaponOperation = 11,
    kInputMsg_PadSupplement = 12,
    kInputMsg_PilotChosen = 13,
    kInputMsg_PilotSelectionClosed = 14,
    kInputMsgTypeLimit = 15
};

class InputMessage {
public:
    // Null (after the out-of-memory handler ran) when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    explicit InputMessage(uint8_t type) : m_type(type) {}
    virtual ~InputMessage();

    // The same kind, player index and payload, with a copy of the pad
    // supplement; null without memory.
    virtual InputMessage* Clone() const = 0;
    // The kind's debug text (tag "String").
    virtual String GetDebugName() const;
    // The message's own effect; true when fully handled. The base leaves the
    // kind to the lock-step gateway.
    virtual bool Apply() { return false; }
    // Moves the payload (not the type code). False when the stream ran
    // short or a read value is refused; the message is then not to be used.
    virtual bool Serialize(Stream& stream);
    // The pad kinds: the pad into state's current pad state. bound is the
    // entity the state drives, or null.
    virtual void UnpackTo(ControllerState& state, Entity* bound) const;

    int32_t PlayerIndex() const { return m_playerIndex; }
    void SetPlayerIndex(int32_t index) { m_playerIndex = index; }
    uint8_t Type() const { return m_type; }

    // A heartbeat's pad supplement travels with it (the same player and
    // tick, one slot entry): owned by the heartbeat, unpacked right after
    // it, cloned with it. Null when none.
    const InputMessage* Supplement() const { return m_supplement; }
    // Takes ownership of supplement (null: none); a previous one is
    // deleted.
    void AttachSupplement(InputMessage* supplement);
    // Gives up the supplement to the caller; null when none.
    InputMessage* DetachSupplement();

    // One message from a reading stream: the type code, then the payload.
    // Null (logged) for a code without a factory, a short stream or a
    // refused value. The caller owns the message.
    static InputMessage* Read(Stream& stream, int32_t playerIndex);
    // The type code, then the payload.
    static bool Write(Stream& stream, InputMessage& message);

protected:
    // The supplement is cloned too (left out without memory).
    InputMessage(const InputMessage& other);
    InputMessage& operator=(const InputMessage&) = delete;

private:
    int32_t m_playerIndex = 0;
    uint8_t m_type;
    InputMessage* m_supplement = nullptr;
};

// The factories by type code: a 256-entry table indexed by the code byte,
// made on the first registration (tag "Title Misc"). The application's
// shut-down destroys it in its first step.
class InputMessageRegistry {
public:
    using Factory = InputMessage* (*)();
    // Registers factory for type (1..255); false for 0, a null factory or no
    // memory. A second registration of a type replaces the factory, answers
    // false and is counted: no code may be registered twice. A registration
    // after Destroy makes a new table.
    static bool Register(uint8_t type, Factory factory);
    // A new message of type with player index 0; null without a factory, and
    // null with one logged error once the table is destroyed.
    static InputMessage* Create(uint8_t type);
    static bool IsRegistered(uint8_t type);
    // The factory of type, or null.
    static Factory Find(uint8_t type);
    // Second registrations since the process started.
    static uint32_t DuplicateRegistrations();
    // Frees the table; a second call does nothing. Main thread.
    static void Destroy();
};

// The shared part of every kind: its code and its copy.
template <class T, uint8_t Code>
class InputMessageKind : public InputMessage {
public:
    static constexpr uint8_t kType = Code;
    InputMessageKind() : InputMessage(Code) {}
    InputMessage* Clone() const override { return new T(static_cast<const T&>(*this)); }
    static InputMessage* Create() { return new T(); }
};

class InputMessage_DebugCommand : public InputMessageKind<InputMessage_DebugCommand, kInputMsg_DebugCommand> {
public:
    bool Serialize(Stream& stream) override { return command.Serialize(stream); }
    String command;
};

// The pad of one tick, packed into 16 bytes.
class InputMessage_Heartbeat : public InputMessageKind<InputMessage_Heartbeat, kInputMsg_Heartbeat> {
public:
    static constexpr uint32_t kPackedSize = 16;
    void Pack(const InputState& pad);
    // A fresh pad filled from the packed bytes.
    InputState Unpacked() const;
    bool Serialize(Stream& stream) override;
    void UnpackTo(ControllerState& state, Entity* bound) const override;
    const uint8_t* Packed() const { return m_packed; }

private:
    uint8_t m_packed[kPackedSize] = {};
};

class InputMessage_Checksum : public InputMessageKind<InputMessage_Checksum, kInputMsg_Checksum> {
public:
    bool Serialize(Stream& stream) override;
    uint32_t tick = 0;
    uint32_t checksum = 0;
};

class InputMessage_Pause : public InputMessageKind<InputMessage_Pause, kInputMsg_Pause> {};

class InputMessage_Options : public InputMessageKind<InputMessage_Options, kInputMsg_Options> {
public:
    bool Serialize(Stream& stream) override { return options.Serialize(stream); }
    // A record in the engine's text data format.
    String options;
};

class InputMessage_RemovePlayer : public InputMessageKind<InputMessage_RemovePlayer, kInputMsg_RemovePlayer> {
public:
    bool Serialize(Stream& stream) override;
    uint32_t player = 0;
    // The input slot after which the removal is placed.
    uint32_t afterSlot = 0;
};

class InputMessage_Surrender : public InputMessageKind<InputMessage_Surrender, kInputMsg_Surrender> {
public:
    bool Serialize(Stream& stream) override;
    uint32_t team = 0;  // 0-based
};

class InputMessage_InputDelay : public InputMessageKind<InputMessage_InputDelay, kInputMsg_InputDelay> {
public:
    enum Change : uint8_t { kAddTick = 1, kRemoveTick = 2 };
    // Refuses a change kind other than the two.
    bool Serialize(Stream& stream) override;
    uint8_t change = kAddTick;
};

class InputMessage_IgnoreButton : public InputMessageKind<InputMessage_IgnoreButton, kInputMsg_IgnoreButton> {
public:
    bool Serialize(Stream& stream) override;
    int32_t button = -1;
};

// A pad with the sender's camera: its 4-byte pad carries stick 0 and the
// fourteen digital buttons with the mouse buttons.
class InputMessage_Heartbeat_Extended
    : public InputMessageKind<InputMessage_Heartbeat_Extended, kInputMsg_HeartbeatExtended> {
public:
    // Camera coordinates are clamped to this magnitude.
    static constexpr float kMaxCoordinate = 1.0e6f;

    void Pack(const InputState& pad);
    InputState Unpacked() const;
    // Quantises the camera: the two Euler angles and the field of view
    // (degrees) to 16 bits, the position clamped to kMaxCoordinate (a
    // non-finite coordinate becomes 0).
    void SetCamera(const vec3& position, const quat& orientation, float fovDegrees);
    void SetSendTime(float seconds) { m_sendTime = seconds; }
    // An angle in degrees (-180..180) as 16 bits, truncated and clamped to
    // 0..65520, and back.
    static uint16_t PackAngle(float degrees);
    static float UnpackAngle(uint16_t value);

    vec3 Position() const { return {m_position[0], m_position[1], m_position[2]}; }
    // Rebuilt from the two angles, the roll 0.
    quat Orientation() const;
    float Fov() const;
    float SendTime() const { return m_sendTime; }
    // The pad and camera fields as in the debug name, without the frame.
    String PadText() const;

    String GetDebugName() const override;
    bool Serialize(Stream& stream) override;
    // The pad as for the plain heartbeat; a live bound entity's player
    // camera is moved to the message's camera.
    void UnpackTo(ControllerState& state, Entity* bound) const override;

private:
    int8_t m_stick[2] = {};
    uint8_t m_bits[2] = {};
    float m_position[3] = {};
    // A fresh message faces straight ahead (both angles 0 degrees).
    uint16_t m_angle[2] = {32760, 32760};
    uint16_t m_fov = 0;
    float m_sendTime = 0.0f;
};

class InputMessage_WeaponOperation : public InputMessageKind<InputMessage_WeaponOperation, kInputMsg_WeaponOperation> {
public:
    String GetDebugName() const override;
    // Traces the operation and runs it on the sender's mission player;
    // always true.
    bool Apply() override;
    bool Serialize(Stream& stream) override;
    // Four bits each on the wire; 255 (unset) packs to 0xF.
    uint8_t slot = 255;
    uint8_t operation = 255;
};

// The rest of the pad beside the extended heartbeat, sent right after it by
// the same player: stick 1, the triggers, buttons 16 and 17, the two axes
// the mouse delta is made from, and two requests. 12 bytes, little-endian:
// stick 1 x and y (signed), the triggers (left in the low nibble), the
// flag byte, axis 1 and axis 2 (floats).
class InputMessage_PadSupplement : public InputMessageKind<InputMessage_PadSupplement, kInputMsg_PadSupplement> {
public:
    static constexpr uint32_t kPackedSize = 12;
    // The flag byte; bits 4-7 are ignored.
    enum Flag : uint8_t {
        kFlag_Button16 = 1,
        kFlag_Button17 = 2,
        // The chase camera hit its vertical limit.
        kFlag_CameraLimit = 4,
        // The weapons' random-damage mode is asked for.
        kFlag_RandomDamage = 8,
    };
    // What pad carries beside the extended heartbeat, with the request bits
    // (kFlag_CameraLimit, kFlag_RandomDamage) of flags.
    void Pack(const InputState& pad, uint8_t flags);
    const uint8_t* Packed() const { return m_packed; }
    uint8_t Flags() const { return m_packed[3]; }
    // Non-finite axes: the supplement counts as neutral.
    bool IsNeutral() const;
    String GetDebugName() const override;
    // Refuses non-finite axes.
    bool Serialize(Stream& stream) override;
    // After the heartbeat of the same player and tick: fills only its own
    // fields of the current pad (sticks clamped to -127..127), then hands
    // the request bits to the hook with the bound entity.
    void UnpackTo(ControllerState& state, Entity* bound) const override;

private:
    uint8_t m_packed[kPackedSize] = {};
};

// A pilot chosen on the pilot selection: the sender's mech takes the
// pilot's head on every peer at the same tick.
class InputMessage_PilotChosen : public InputMessageKind<InputMessage_PilotChosen, kInputMsg_PilotChosen> {
public:
    // Runs the pilot hook on the sender's mission player; always true.
    bool Apply() override;
    // One byte; the pilot list holds far fewer than 255.
    bool Serialize(Stream& stream) override;
    uint8_t pilot = 0;
};

// The sender closed the pilot selection: its player entity hears of it on
// every peer at the same tick.
class InputMessage_PilotSelectionClosed
    : public InputMessageKind<InputMessage_PilotSelectionClosed, kInputMsg_PilotSelectionClosed> {
public:
    bool Apply() override;
};

// What the messages need of the game layer above the simulation; a null
// member does nothing.
struct InputMessageHooks {
    // The mission rules' player entity at playerIndex; null when the rules
    // are not the mission rules, the index is outside the list or the
    // handle is empty.
    Entity* (*missionPlayer)(int32_t playerIndex);
    // The player's slave controller runs op on slot; nothing without one.
    void (*runWeaponOperation)(Entity& player, uint8_t slot, uint8_t op);
    // Moves the active camera of the player bound entity plays: absolute
    // position and orientation, field of view in degrees.
    void (*movePlayerCamera)(Entity& bound, const vec3& position, const quat& orientation, float fovDegrees);
    // The request bits of a pad supplement from player, whose bound entity
    // is bound; every peer runs it in the same tick.
    void (*padRequests)(Entity& bound, int32_t player, uint8_t flags);
    // The player's mech takes the head of pilot (an index into the pilot
    // list; the hook checks it) and the player's "PlayerPilot" statistic.
    void (*applyPilot)(Entity& player, int32_t playerIndex, int32_t pilot);
    // The player's entity is told the pilot selection closed.
    void (*pilotSelectionClosed)(Entity& player);
};

InputMessageHooks SetInputMessageHooks(const InputMessageHooks& hooks);
const InputMessageHooks& GetInputMessageHooks();

}  // namespace Yx
