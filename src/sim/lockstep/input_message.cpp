/*
 * Packs player input into lock-step messages, moves them through a stream and puts them into
 * effect on the receiving side. On the way out Pack fills a message and Write sends its code and
 * payload; on the way in Read picks a factory from the registry by the code, stamps the player
 * index and runs the same Serialize. Pad kinds then act through UnpackTo, and the weapon and pilot
 * kinds through Apply. Effects on the game layer go through one shared hook table, whose null
 * members are skipped. A heartbeat must be unpacked before its supplement, because it replaces the
 * whole current pad.
 */
#include "sim/lockstep/input_message.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/euler.h"
#include "core/math_constants.h"
#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/stream.h"
#include "core/trace.h"
#include "input/input_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Starts with null members, so messages can be unpacked or applied before a game layer is
// installed; callers here test each pointer first.
InputMessageHooks g_messageHooks = {};

// Indexed by type code, so the order must follow InputMessageType. Entry 0 has no kind, and 10 and
// 11 are null because those two kinds build their own text in GetDebugName.
const char* const kDebugNames[kInputMsgTypeLimit] = {
    nullptr,      "-dbgcmd-",    "-heartbeat-",  "-checksum-",  "-pause-", "-options-",
    "-rmplayer-", "-surrender-", "-inputdelay-", "-ignorebtn-", nullptr,   nullptr,
    "-padsupplement-", "-pilotchosen-", "-pilotclosed-",
};

bool SerializeU8(Stream& stream, uint8_t& value) { return stream.Serialize(&value, 1); }

bool SerializeU16(Stream& stream, uint16_t& value) {
    // The bytes are filled before the call so that one path serves both directions: a write sends
    // them, a read overwrites them. 0x1234 travels as 0x34, 0x12.
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    if (!stream.Serialize(bytes, 2))
        return false;
    value = uint16_t(bytes[0] | bytes[1] << 8);
    return true;
}

// A float as its bit pattern; a read refuses NaN and infinities.
bool SerializeFloat(Stream& stream, float& value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    if (!stream.SerializeU32(bits))
        return false;
    // The test runs on writes too, after the bits have gone out. On failure value keeps what it
    // held before.
    const float read = std::bit_cast<float>(bits);
    if (!std::isfinite(read))
        return false;
    value = read;
    return true;
}

// Any non-zero byte counts as pressed, so a button's pressure is reduced to one bit.
uint8_t Bit(uint8_t byte, int bit) { return uint8_t(byte != 0) << bit; }

// The bytes a and b ... bk, in bits 0 to 7, shared by both pad kinds.
uint8_t FaceBits(const InputState& pad) {
    // The position in this table is the bit number on the wire. UnpackFaceBits holds the same
    // table, and both must change together or buttons swap on the receiving side.
    static constexpr uint8_t kButtons[8] = {
        kButton_A,     kButton_B,   kButton_X, kButton_Y, kButton_LeftShoulder, kButton_RightShoulder,
        kButton_Start, kButton_Back};
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= Bit(pad.buttons[kButtons[i]], i);
    return bits;
}

// A set bit comes back as full pressure: a button byte of 40 is packed as 1 and unpacked as 255.
void UnpackFaceBits(uint8_t bits, InputState& pad) {
    static constexpr uint8_t kButtons[8] = {
        kButton_A,     kButton_B,   kButton_X, kButton_Y, kButton_LeftShoulder, kButton_RightShoulder,
        kButton_Start, kButton_Back};
    for (int i = 0; i < 8; ++i)
        pad.buttons[kButtons[i]] = (bits >> i & 1) ? 0xFF : 0;
}

// stl, str, du, dr, dd, dl in bits 0 to 5.
uint8_t StickAndDPadBits(const InputState& pad) {
    return Bit(pad.buttons[kButton_LeftStick], 0) | Bit(pad.buttons[kButton_RightStick], 1) |
           Bit(pad.buttons[kButton_DPadUp], 2) | Bit(pad.buttons[kButton_DPadRight], 3) |
           Bit(pad.buttons[kButton_DPadDown], 4) | Bit(pad.buttons[kButton_DPadLeft], 5);
}

// Leaves bits 6 and 7 to the caller, since the plain and the extended heartbeat store different
// buttons there. The order must match StickAndDPadBits.
void UnpackStickAndDPadBits(uint8_t bits, InputState& pad) {
    static constexpr uint8_t kButtons[6] = {kButton_LeftStick, kButton_RightStick, kButton_DPadUp,
                                            kButton_DPadRight, kButton_DPadDown,   kButton_DPadLeft};
    for (int i = 0; i < 6; ++i)
        pad.buttons[kButtons[i]] = (bits >> i & 1) ? 0xFF : 0;
}

// Shifting the bits out low byte first gives the same layout on any host byte order.
void PutFloat(uint8_t* at, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}

// Reverses PutFloat and accepts any bit pattern, NaN included; the finite test is left to the
// callers.
float GetFloat(const uint8_t* at) {
    return std::bit_cast<float>(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

// value × scale, truncated and clamped to 0..limit.
uint16_t Quantise(double value, double scale, double limit) {
    const double q = std::trunc(value * scale);
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0 instead of reaching the integer cast. The limit must fit 16 bits for the same reason.
    if (!(q > 0.0))
        return 0;
    return uint16_t(q > limit ? limit : q);
}

// Divides evenly: 65520 / 360 is 182 steps per degree for angles, and 65520 / 180 is 364 for the
// field of view. Whole degrees therefore survive the round trip, and 0 degrees packs to 180 * 182
// = 32760, the header's default angle.
constexpr double kAngleSteps = 65520.0;

float ClampCoordinate(float value) {
    const float limit = InputMessage_Heartbeat_Extended::kMaxCoordinate;
    // Infinity has to be caught before the clamp, which would otherwise turn it into the limit
    // rather than 0.
    if (!std::isfinite(value))
        return 0.0f;
    return value < -limit ? -limit : (value > limit ? limit : value);
}

// Registered at static initialisation: every kind of the engine and the
// game's two.
const bool g_registered = [] {
    // The &= does not short-circuit, so a failed registration does not stop the later ones. The
    // registry's variables below have constant initialisers; they already hold null, false and 0
    // when this runs and are not reset afterwards.
    bool ok = InputMessageRegistry::Register(kInputMsg_DebugCommand, &InputMessage_DebugCommand::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_Heartbeat, &InputMessage_Heartbeat::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_Checksum, &InputMessage_Checksum::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_Pause, &InputMessage_Pause::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_Options, &InputMessage_Options::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_RemovePlayer, &InputMessage_RemovePlayer::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_Surrender, &InputMessage_Surrender::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_InputDelay, &InputMessage_InputDelay::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_IgnoreButton, &InputMessage_IgnoreButton::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_HeartbeatExtended, &InputMessage_Heartbeat_Extended::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_WeaponOperation, &InputMessage_WeaponOperation::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_PadSupplement, &InputMessage_PadSupplement::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_PilotChosen, &InputMessage_PilotChosen::Create);
    ok &= InputMessageRegistry::Register(kInputMsg_PilotSelectionClosed, &InputMessage_PilotSelectionClosed::Create);
    return ok;
}();

// The factories by code; made on the first registration, freed by Destroy.
InputMessageRegistry::Factory* g_factories = nullptr;
// Set by Destroy, cleared by the next registration.
bool g_factoriesDestroyed = false;
// Destroy leaves this count alone, so it spans the life of the process and not that of one table.
uint32_t g_duplicateRegistrations = 0;

}  // namespace

// Replaces the whole table: a member left null in hooks switches that hook off, even if it was set
// before. The returned copy lets a caller put the earlier hooks back.
InputMessageHooks SetInputMessageHooks(const InputMessageHooks& hooks) {
    const InputMessageHooks previous = g_messageHooks;
    g_messageHooks = hooks;
    return previous;
}
YX_SEAM("SetInputMessageHooks.missionPlayer", "sim/lockstep", g_messageHooks.missionPlayer != nullptr);
YX_SEAM("SetInputMessageHooks.runWeaponOperation", "sim/lockstep", g_messageHooks.runWeaponOperation != nullptr);
YX_SEAM("SetInputMessageHooks.movePlayerCamera", "sim/lockstep", g_messageHooks.movePlayerCamera != nullptr);
YX_SEAM("SetInputMessageHooks.padRequests", "sim/lockstep", g_messageHooks.padRequests != nullptr);

const InputMessageHooks& GetInputMessageHooks() { return g_messageHooks; }

// ---- Registry

bool InputMessageRegistry::Register(uint8_t type, Factory factory) {
    if (type == 0 || factory == nullptr)
        return false;
    if (g_factories == nullptr) {
        // With 256 entries any uint8_t code is a valid index, so lookups need a test for a null
        // table but no range check.
        g_factories = static_cast<Factory*>(Memory::Alloc(256 * sizeof(Factory), alignof(Factory), kMEMTAG_TitleMisc));
        if (g_factories == nullptr)
            return false;
        std::memset(static_cast<void*>(g_factories), 0, 256 * sizeof(Factory));
        g_factoriesDestroyed = false;
    }
    // Taken before the store below, because the new factory goes in even when the code is already
    // in use; the result tells the two cases apart.
    const bool fresh = g_factories[type] == nullptr;
    if (!fresh)
        ++g_duplicateRegistrations;
    g_factories[type] = factory;
    return fresh;
}

InputMessage* InputMessageRegistry::Create(uint8_t type) {
    // Tested before the table, which is also null after Destroy. Without the flag, a late request
    // would look like an ordinary unknown code and give null without a log line.
    if (g_factoriesDestroyed) {
        Trace::Printf(TT_Net, TL_Error, "InputMessageRegistry::Create: message type %u asked for after shut-down", type);
        return nullptr;
    }
    return IsRegistered(type) ? g_factories[type]() : nullptr;
}

bool InputMessageRegistry::IsRegistered(uint8_t type) { return g_factories && g_factories[type]; }

InputMessageRegistry::Factory InputMessageRegistry::Find(uint8_t type) {
    return g_factories != nullptr ? g_factories[type] : nullptr;
}

uint32_t InputMessageRegistry::DuplicateRegistrations() { return g_duplicateRegistrations; }

// Without a table it returns early and leaves the destroyed flag as it is. The flag is thus set by
// a call that really freed something.
void InputMessageRegistry::Destroy() {
    if (g_factories == nullptr)
        return;
    Memory::Free(g_factories);
    g_factories = nullptr;
    g_factoriesDestroyed = true;
}

// ---- Base

void* InputMessage::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Network); }

void InputMessage::operator delete(void* block) noexcept { Memory::Free(block); }

// Cloning the supplement goes through its virtual Clone, so the copy has the right kind. The two
// messages never share a supplement, which matters because each destructor deletes its own.
InputMessage::InputMessage(const InputMessage& other)
    : m_playerIndex(other.m_playerIndex),
      m_type(other.m_type),
      m_supplement(other.m_supplement != nullptr ? other.m_supplement->Clone() : nullptr) {}

InputMessage::~InputMessage() { delete m_supplement; }

void InputMessage::AttachSupplement(InputMessage* supplement) {
    // Attaching the supplement already held must do nothing: the delete below would free it and
    // the member would then point at freed memory.
    if (supplement == m_supplement)
        return;
    delete m_supplement;
    m_supplement = supplement;
}

// Clearing the member hands over ownership; otherwise the destructor would delete a message the
// caller now holds.
InputMessage* InputMessage::DetachSupplement() {
    InputMessage* supplement = m_supplement;
    m_supplement = nullptr;
    return supplement;
}

// The range test guards the table, since the constructor takes any byte as type. A code without a
// name gives an empty text.
String InputMessage::GetDebugName() const {
    const char* name = m_type < kInputMsgTypeLimit ? kDebugNames[m_type] : nullptr;
    return String(name ? name : "", -1, kMEMTAG_String);
}

// Suits kinds without a payload, such as pause and the closed pilot selection: their type code is
// the entire message.
bool InputMessage::Serialize(Stream&) { return true; }

void InputMessage::UnpackTo(ControllerState&, Entity*) const {}

InputMessage* InputMessage::Read(Stream& stream, int32_t playerIndex) {
    uint8_t type = 0;
    if (!SerializeU8(stream, type))
        return nullptr;
    // Checked before Create so that an unknown code gets its own log line; a null from Create
    // afterwards means the factory made no message.
    if (!InputMessageRegistry::IsRegistered(type)) {
        Trace::Printf(TT_Net, TL_Error, "InputMessage::Read: no message of type %u", type);
        return nullptr;
    }
    InputMessage* message = InputMessageRegistry::Create(type);
    if (message == nullptr)
        return nullptr;
    // The index comes from the caller and is not part of the wire form, so the payload cannot name
    // a different sender.
    message->SetPlayerIndex(playerIndex);
    if (!message->Serialize(stream)) {
        Trace::Printf(TT_Net, TL_Error, "InputMessage::Read: message of type %u from player %d is short or invalid",
                      type, playerIndex);
        // A failed Serialize may have filled some of the fields already, so the message is dropped
        // whole instead of being handed out half read.
        delete message;
        return nullptr;
    }
    return message;
}

bool InputMessage::Write(Stream& stream, InputMessage& message) {
    // A local copy, because SerializeU8 takes a reference it may store to and the message's own
    // code must stay fixed.
    uint8_t type = message.m_type;
    return SerializeU8(stream, type) && message.Serialize(stream);
}

// ---- Heartbeat

void InputMessage_Heartbeat::Pack(const InputState& pad) {
    uint8_t* p = m_packed;
    p[0] = uint8_t(pad.stick[0][0]);
    p[1] = uint8_t(pad.stick[0][1]);
    p[2] = uint8_t(pad.stick[1][0]);
    p[3] = uint8_t(pad.stick[1][1]);
    // Dividing by 17 maps 0..255 to 0..15, one nibble per trigger with the left one low. A trigger
    // at 100 becomes 5 and is unpacked as 5 * 17 = 85, while 255 becomes 15 and returns as 255
    // exactly.
    p[4] = uint8_t(pad.buttons[kButton_LeftTrigger] / 17 | (pad.buttons[kButton_RightTrigger] / 17) << 4);
    p[5] = FaceBits(pad);
    // Bits 6 and 7 complete the byte that StickAndDPadBits leaves open. The extended heartbeat
    // puts the two mouse buttons there instead, so the kinds cannot read each other's bytes.
    p[6] = StickAndDPadBits(pad) | Bit(pad.buttons[kButton_Extra17], 6) | Bit(pad.mouseButtons[kMouse_Left], 7);
    p[7] = Bit(pad.mouseButtons[kMouse_Right], 0) | Bit(pad.connected, 1) | Bit(pad.buttons[kButton_Extra16], 2);
    PutFloat(p + 8, pad.axis1);
    PutFloat(p + 12, pad.axis2);
}

InputState InputMessage_Heartbeat::Unpacked() const {
    const uint8_t* p = m_packed;
    InputState pad;
    pad.stick[0][0] = int8_t(p[0]);
    pad.stick[0][1] = int8_t(p[1]);
    pad.stick[1][0] = int8_t(p[2]);
    pad.stick[1][1] = int8_t(p[3]);
    pad.buttons[kButton_LeftTrigger] = uint8_t((p[4] & 15) * 17);
    pad.buttons[kButton_RightTrigger] = uint8_t((p[4] >> 4) * 17);
    UnpackFaceBits(p[5], pad);
    UnpackStickAndDPadBits(p[6], pad);
    pad.buttons[kButton_Extra17] = (p[6] >> 6 & 1) ? 0xFF : 0;
    // Mouse buttons come back as 0 or 1, whereas pad buttons come back as 0 or 0xFF.
    pad.mouseButtons[kMouse_Left] = p[6] >> 7 & 1;
    pad.mouseButtons[kMouse_Right] = p[7] & 1;
    pad.connected = p[7] >> 1 & 1;
    pad.buttons[kButton_Extra16] = (p[7] >> 2 & 1) ? 0xFF : 0;
    pad.axis1 = GetFloat(p + 8);
    pad.axis2 = GetFloat(p + 12);
    return pad;
}

// A read stores into m_packed before the axes are tested, so after a refusal the message already
// holds the refused bytes.
bool InputMessage_Heartbeat::Serialize(Stream& stream) {
    if (!stream.Serialize(m_packed, kPackedSize))
        return false;
    // The axes are floats: refuse what no pad sends.
    return stream.IsWriting() || (std::isfinite(GetFloat(m_packed + 8)) && std::isfinite(GetFloat(m_packed + 12)));
}

// Overwrites the whole current pad, which is why a supplement must be unpacked after it.
void InputMessage_Heartbeat::UnpackTo(ControllerState& state, Entity*) const { state.current = Unpacked(); }

// ---- Fixed payloads

bool InputMessage_Checksum::Serialize(Stream& stream) {
    return stream.SerializeU32(tick) && stream.SerializeU32(checksum);
}

bool InputMessage_RemovePlayer::Serialize(Stream& stream) {
    return stream.SerializeU32(player) && stream.SerializeU32(afterSlot);
}

bool InputMessage_Surrender::Serialize(Stream& stream) { return stream.SerializeU32(team); }

bool InputMessage_InputDelay::Serialize(Stream& stream) {
    // The range test also runs when writing, after the byte has been sent, so a wrong change kind
    // makes the write return false.
    return SerializeU8(stream, change) && (change == kAddTick || change == kRemoveTick);
}

bool InputMessage_IgnoreButton::Serialize(Stream& stream) {
    // The signed index travels as its unsigned bit pattern: the default -1 is sent as 0xFFFFFFFF
    // and cast back on reading.
    uint32_t word = uint32_t(button);
    if (!stream.SerializeU32(word))
        return false;
    button = int32_t(word);
    return true;
}

// ---- Extended heartbeat

void InputMessage_Heartbeat_Extended::Pack(const InputState& pad) {
    // Stick 1, the triggers, buttons 16 and 17 and the two float axes are left out here;
    // InputMessage_PadSupplement carries them.
    m_stick[0] = pad.stick[0][0];
    m_stick[1] = pad.stick[0][1];
    m_bits[0] = FaceBits(pad);
    m_bits[1] = StickAndDPadBits(pad) | Bit(pad.mouseButtons[kMouse_Left], 6) | Bit(pad.mouseButtons[kMouse_Right], 7);
}

InputState InputMessage_Heartbeat_Extended::Unpacked() const {
    // Fields this kind does not carry keep the values of a fresh InputState until a supplement
    // fills in its share.
    InputState pad;
    pad.stick[0][0] = m_stick[0];
    pad.stick[0][1] = m_stick[1];
    UnpackFaceBits(m_bits[0], pad);
    UnpackStickAndDPadBits(m_bits[1], pad);
    pad.mouseButtons[kMouse_Left] = m_bits[1] >> 6 & 1;
    pad.mouseButtons[kMouse_Right] = m_bits[1] >> 7 & 1;
    return pad;
}

void InputMessage_Heartbeat_Extended::SetCamera(const vec3& position, const quat& orientation, float fovDegrees) {
    m_position[0] = ClampCoordinate(position.x);
    m_position[1] = ClampCoordinate(position.y);
    m_position[2] = ClampCoordinate(position.z);
    // The engine's Euler angles are degrees already.
    const Euler angles = quat::ToEuler(orientation);
    // Just the x and y angles are kept. The roll is lost here, and Orientation rebuilds the camera
    // with 0 in its place.
    m_angle[0] = PackAngle(angles.x);
    m_angle[1] = PackAngle(angles.y);
    m_fov = Quantise(fovDegrees, kAngleSteps / 180.0, kAngleSteps);
}

uint16_t InputMessage_Heartbeat_Extended::PackAngle(float degrees) {
    // The shift by 180 makes the range start at 0: 90 degrees gives 270 * 182 = 49140, and
    // UnpackAngle returns 90. Angles beyond the range are clamped, not wrapped, so 190 is stored
    // as 180.
    return Quantise(double(degrees) + 180.0, kAngleSteps / 360.0, kAngleSteps);
}

float InputMessage_Heartbeat_Extended::UnpackAngle(uint16_t value) {
    return float(value * 360.0 / kAngleSteps - 180.0);
}

quat InputMessage_Heartbeat_Extended::Orientation() const {
    return quat::FromEuler(Euler(UnpackAngle(m_angle[0]), UnpackAngle(m_angle[1]), 0.0f));
}

float InputMessage_Heartbeat_Extended::Fov() const { return float(m_fov * 180.0 / kAngleSteps); }

String InputMessage_Heartbeat_Extended::PadText() const {
    const InputState pad = Unpacked();
    const vec3 p = Position();
    const quat q = Orientation();
    auto on = [&](uint8_t button) { return pad.buttons[button] ? 1 : 0; };
    // Here ax1 and ax2 are the two directions of stick 0, not the pad's axis1 and axis2. The send
    // time is printed as the hex bits of the float, so 1.0 shows as 3F800000.
    return String::Format(
        "a=%d,b=%d,x=%d,y=%d,sl=%d,sr=%d,st=%d,bk=%d,stl=%d,str=%d,du=%d,dr=%d,dd=%d,dl=%d,lmb=%d,rmb=%d,ax1=%d,"
        "ax2=%d,campos=<%f,%f,%f>,camor=<%f,%f,%f,%f>,fov=%f Sent at: %X",
        on(kButton_A), on(kButton_B), on(kButton_X), on(kButton_Y), on(kButton_LeftShoulder), on(kButton_RightShoulder),
        on(kButton_Start), on(kButton_Back), on(kButton_LeftStick), on(kButton_RightStick), on(kButton_DPadUp),
        on(kButton_DPadRight), on(kButton_DPadDown), on(kButton_DPadLeft), pad.mouseButtons[kMouse_Left],
        pad.mouseButtons[kMouse_Right], m_stick[0], m_stick[1], double(p.x), double(p.y), double(p.z), double(q.x),
        double(q.y), double(q.z), double(q.w), double(Fov()), std::bit_cast<uint32_t>(m_sendTime));
}

String InputMessage_Heartbeat_Extended::GetDebugName() const {
    String text = String::Format("[pIdx=%u,type=%d,", uint32_t(PlayerIndex()), Type());
    text.AppendString(PadText());
    text.AppendChar(']');
    return text;
}

bool InputMessage_Heartbeat_Extended::Serialize(Stream& stream) {
    // Unsigned copies of the signed stick bytes; a read fills these, and the members change only
    // once the whole payload has arrived.
    uint8_t sticks[2] = {uint8_t(m_stick[0]), uint8_t(m_stick[1])};
    const bool ok = stream.Serialize(sticks, 2) && stream.Serialize(m_bits, 2) &&
                    SerializeFloat(stream, m_position[0]) && SerializeFloat(stream, m_position[1]) &&
                    SerializeFloat(stream, m_position[2]) && SerializeU16(stream, m_angle[0]) &&
                    SerializeU16(stream, m_angle[1]) && SerializeU16(stream, m_fov) &&
                    SerializeFloat(stream, m_sendTime);
    if (!ok || stream.IsWriting())
        return ok;
    m_stick[0] = int8_t(sticks[0]);
    m_stick[1] = int8_t(sticks[1]);
    // SerializeFloat refuses non-finite values but lets any finite size through, so the sender's
    // limit is applied again to what was read.
    for (float& c : m_position)
        c = ClampCoordinate(c);
    // Quantise cannot produce more than 65520, so 65521..65535 never come from SetCamera and the
    // message is refused.
    return m_angle[0] <= kAngleSteps && m_angle[1] <= kAngleSteps && m_fov <= kAngleSteps;
}

void InputMessage_Heartbeat_Extended::UnpackTo(ControllerState& state, Entity* bound) const {
    // The pad is taken over even without a bound entity or a camera hook; just the camera move
    // depends on them.
    state.current = Unpacked();
    if (bound != nullptr && g_messageHooks.movePlayerCamera != nullptr)
        g_messageHooks.movePlayerCamera(*bound, Position(), Orientation(), Fov());
}

// ---- Pad supplement

void InputMessage_PadSupplement::Pack(const InputState& pad, uint8_t flags) {
    uint8_t* p = m_packed;
    p[0] = uint8_t(pad.stick[1][0]);
    p[1] = uint8_t(pad.stick[1][1]);
    p[2] = uint8_t(pad.buttons[kButton_LeftTrigger] / 17 | (pad.buttons[kButton_RightTrigger] / 17) << 4);
    // The mask keeps the caller's flags out of bits 0 and 1, which belong to the two buttons. With
    // button 17 down and kFlag_CameraLimit passed in, the byte is 2 | 4 = 6.
    p[3] = uint8_t(Bit(pad.buttons[kButton_Extra16], 0) | Bit(pad.buttons[kButton_Extra17], 1) |
                   (flags & (kFlag_CameraLimit | kFlag_RandomDamage)));
    PutFloat(p + 4, pad.axis1);
    PutFloat(p + 8, pad.axis2);
}

bool InputMessage_PadSupplement::IsNeutral() const {
    // Despite the name, zeroed axes do not count: they are finite, so a fresh supplement is
    // applied and sets its fields to 0.
    return !std::isfinite(GetFloat(m_packed + 4)) || !std::isfinite(GetFloat(m_packed + 8));
}

String InputMessage_PadSupplement::GetDebugName() const {
    const uint8_t* p = m_packed;
    // The axes are shown as raw bits, which makes the smallest difference between two peers
    // visible and keeps NaN patterns readable.
    return String::Format("[pIdx=%u,type=%d,rx=%d,ry=%d,lt=%d,rt=%d,flags=%X,ax1=%X,ax2=%X]", uint32_t(PlayerIndex()),
                          Type(), int8_t(p[0]), int8_t(p[1]), p[2] & 15, p[2] >> 4, p[3],
                          std::bit_cast<uint32_t>(GetFloat(p + 4)), std::bit_cast<uint32_t>(GetFloat(p + 8)));
}

bool InputMessage_PadSupplement::Serialize(Stream& stream) {
    if (!stream.Serialize(m_packed, kPackedSize))
        return false;
    return stream.IsWriting() || !IsNeutral();
}

void InputMessage_PadSupplement::UnpackTo(ControllerState& state, Entity* bound) const {
    // Repeats the test from Serialize because a supplement packed locally has not been through a
    // read.
    if (IsNeutral())
        return;
    const uint8_t* p = m_packed;
    // A reference into the live pad, not a fresh one, so the stick 0 and button values set by the
    // heartbeat stay in place.
    InputState& pad = state.current;
    for (int axis = 0; axis < 2; ++axis) {
        const int8_t value = int8_t(p[axis]);
        // -128 has no positive counterpart in int8_t; raising it to -127 makes the stick's range
        // symmetric.
        pad.stick[1][axis] = value < -127 ? int8_t(-127) : value;
    }
    pad.buttons[kButton_LeftTrigger] = uint8_t((p[2] & 15) * 17);
    pad.buttons[kButton_RightTrigger] = uint8_t((p[2] >> 4) * 17);
    pad.buttons[kButton_Extra16] = (p[3] & kFlag_Button16) ? 0xFF : 0;
    pad.buttons[kButton_Extra17] = (p[3] & kFlag_Button17) ? 0xFF : 0;
    pad.axis1 = GetFloat(p + 4);
    pad.axis2 = GetFloat(p + 8);
    // Button bits are masked off again, so the hook gets the requests alone and is not called when
    // there are none.
    const uint8_t requests = p[3] & (kFlag_CameraLimit | kFlag_RandomDamage);
    if (requests != 0 && bound != nullptr && g_messageHooks.padRequests != nullptr)
        g_messageHooks.padRequests(*bound, PlayerIndex(), requests);
}

// ---- Weapon operation

String InputMessage_WeaponOperation::GetDebugName() const {
    return String::Format("%u, %u, slot=%d, op=%d", uint32_t(PlayerIndex()), uint32_t(Type()), slot, operation);
}

bool InputMessage_WeaponOperation::Apply() {
    // The trace is written before the player is looked up, so an operation leaves its line even
    // when no mission player is found and nothing runs.
    String fields;
    AppendSyncTraceHex(fields, uint32_t(PlayerIndex()));
    AppendSyncTraceHex(fields, slot);
    AppendSyncTraceHex(fields, operation);
    // The line writer puts the blank after the last field.
    const String line(fields.CStr(), int(fields.Length()) - 1);
    WriteSyncTraceLine(SimulationManager::GameWorld(), "InputMessage_WeaponOperation", line.CStr());
    // Looked up when the message is applied, not when it is read, so it finds whichever entity
    // holds the index in that tick.
    Entity* player = g_messageHooks.missionPlayer ? g_messageHooks.missionPlayer(PlayerIndex()) : nullptr;
    if (player != nullptr && g_messageHooks.runWeaponOperation != nullptr)
        g_messageHooks.runWeaponOperation(*player, slot, operation);
    return true;
}

bool InputMessage_PilotChosen::Apply() {
    // Follows the weapon operation's pattern: a missing hook or player skips the effect, yet the
    // message counts as handled. The pilot index is passed on unchecked, as the hook tests its
    // range.
    Entity* player = g_messageHooks.missionPlayer ? g_messageHooks.missionPlayer(PlayerIndex()) : nullptr;
    if (player != nullptr && g_messageHooks.applyPilot != nullptr)
        g_messageHooks.applyPilot(*player, PlayerIndex(), int32_t(pilot));
    return true;
}

bool InputMessage_PilotChosen::Serialize(Stream& stream) { return SerializeU8(stream, pilot); }

// Has no fields of its own; the player index set by Read is the one input to its effect.
bool InputMessage_PilotSelectionClosed::Apply() {
    Entity* player = g_messageHooks.missionPlayer ? g_messageHooks.missionPlayer(PlayerIndex()) : nullptr;
    if (player != nullptr && g_messageHooks.pilotSelectionClosed != nullptr)
        g_messageHooks.pilotSelectionClosed(*player);
    return true;
}

bool InputMessage_WeaponOperation::Serialize(Stream& stream) {
    // Slot 2 with operation 3 packs to 2 | 3 << 4 = 0x32. Values above 15 lose their high bits, so
    // an unset 255 arrives as 15 and not as 255.
    uint8_t packed = uint8_t((slot & 15) | (operation & 15) << 4);
    if (!SerializeU8(stream, packed))
        return false;
    // Returns before the fields are stored back, so writing leaves the sender's values unmasked.
    if (stream.IsWriting())
        return true;
    slot = packed & 15;
    operation = packed >> 4;
    return true;
}

}  // namespace Yx
