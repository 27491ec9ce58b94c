/*
 * Checks how input messages turn into bytes and back, and what they do once received. One table
 * pairs sample messages with their exact bytes; the round-trip test writes, clones and reads them,
 * and the refusal test cuts and corrupts the same bytes, so a change of format has to be made in
 * that table first. The heartbeat tests pack an InputState and unpack it again, directly or into a
 * ControllerState, to show which pad fields each message carries and how values are rounded or
 * clamped. Tests that need callbacks swap the shared input message hooks and put the previous set
 * back at their end.
 */
#include "sim/lockstep/input_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/stream.h"
#include "input/input_state.h"
#include "object/entity/entity.h"

namespace Yx {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, because the array belongs to the local writer and is gone when this
// returns. The first byte of the result is the type code, and the payload follows it.
Bytes Written(InputMessage& message) {
    ArrayWriter writer;
    EXPECT_TRUE(InputMessage::Write(writer, message));
    const Array<uint8_t>& bytes = writer.Bytes();
    return Bytes(bytes.Data(), bytes.Data() + bytes.Count());
}

// Reads from a heap block of exactly the input's size, so that an over-read
// is seen by the address sanitizer.
std::unique_ptr<InputMessage> ReadExact(const Bytes& bytes, int32_t player = 3) {
    // At least one byte is allocated even for empty input. The block is freed on return, so a
    // message that kept a pointer into it would be caught under the address sanitizer when a test
    // writes it out again.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        std::memcpy(block.get(), bytes.data(), bytes.size());
    // Empty input goes in as a null pointer with length 0, so reading even the type code without a
    // length check would fault.
    MemReader reader(bytes.empty() ? nullptr : block.get(), bytes.size());
    // The sender's index is not part of the bytes; the caller supplies it and the message takes it
    // on. A null result means the input was refused.
    return std::unique_ptr<InputMessage>(InputMessage::Read(reader, player));
}

// Values are picked to show rounding and sign errors: the sticks hold both ends of the range and a
// small pair of opposite sign, and right trigger 16 is the largest value that still packs to 0.
// Back is 0x80 rather than 1, to show that a pressed button is recognised by more than its lowest
// bit.
InputState SamplePad() {
    InputState pad;
    pad.stick[0][0] = -127;
    pad.stick[0][1] = 127;
    pad.stick[1][0] = 5;
    pad.stick[1][1] = -5;
    pad.buttons[kButton_LeftTrigger] = 255;
    pad.buttons[kButton_RightTrigger] = 16;
    pad.buttons[kButton_A] = 1;
    pad.buttons[kButton_Back] = 0x80;
    pad.buttons[kButton_LeftStick] = 1;
    pad.buttons[kButton_DPadLeft] = 1;
    pad.buttons[kButton_Extra17] = 1;
    pad.buttons[kButton_Extra16] = 1;
    pad.mouseButtons[kMouse_Left] = 1;
    pad.mouseButtons[kMouse_Right] = 1;
    pad.axis1 = 1.0f;
    pad.axis2 = -2.0f;
    return pad;
}

// Owns its message; the bytes are the full expected encoding, type code included.
struct Golden {
    const char* name;
    std::unique_ptr<InputMessage> message;
    Bytes bytes;
};

// The order matters to the refusal test, which takes the heartbeat as entry 1 and the extended
// heartbeat as entry 9. Put new entries at the end, or adjust those indices.
std::vector<Golden> GoldenMessages() {
    std::vector<Golden> golden;
    // Takes ownership of the raw pointer passed in.
    auto add = [&](const char* name, InputMessage* message, Bytes bytes) {
        golden.push_back({name, std::unique_ptr<InputMessage>(message), std::move(bytes)});
    };
    auto* debug = new InputMessage_DebugCommand();
    debug->command = "go";
    // The length counts the closing zero: "go" is sent as 3, then 'g', 'o', 0.
    add("debug command", debug, {1, 3, 0, 0, 0, 'g', 'o', 0});
    auto* heartbeat = new InputMessage_Heartbeat();
    heartbeat->Pack(SamplePad());
    // After the code come four stick bytes (-127 is 0x81, -5 is 0xFB), one byte with the left
    // trigger in the low nibble and the right in the high one, three bytes of button state, and
    // two little-endian floats: 1.0 ends in 0x80 0x3F, -2.0 in 0xC0.
    add("heartbeat", heartbeat,
        {2, 0x81, 0x7F, 0x05, 0xFB, 0x0F, 0x81, 0xE1, 0x07, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0});
    auto* checksum = new InputMessage_Checksum();
    // Four different byte values in each number make a swapped byte order visible; the low byte
    // goes first.
    checksum->tick = 0x01020304;
    checksum->checksum = 0xAABBCCDD;
    add("checksum", checksum, {3, 0x04, 0x03, 0x02, 0x01, 0xDD, 0xCC, 0xBB, 0xAA});
    add("pause", new InputMessage_Pause(), {4});
    add("options", new InputMessage_Options(), {5, 0, 0, 0, 0});
    auto* remove = new InputMessage_RemovePlayer();
    remove->player = 2;
    remove->afterSlot = 7;
    add("remove player", remove, {6, 2, 0, 0, 0, 7, 0, 0, 0});
    auto* surrender = new InputMessage_Surrender();
    surrender->team = 1;
    add("surrender", surrender, {7, 1, 0, 0, 0});
    auto* delay = new InputMessage_InputDelay();
    delay->change = InputMessage_InputDelay::kRemoveTick;
    add("input delay", delay, {8, 2});
    add("ignore button", new InputMessage_IgnoreButton(), {9, 0xFF, 0xFF, 0xFF, 0xFF});
    auto* extended = new InputMessage_Heartbeat_Extended();
    InputState pad;
    pad.stick[0][0] = 3;
    pad.stick[0][1] = -3;
    pad.buttons[kButton_B] = 1;
    pad.buttons[kButton_RightShoulder] = 1;
    pad.buttons[kButton_RightStick] = 1;
    pad.buttons[kButton_DPadUp] = 1;
    pad.mouseButtons[kMouse_Right] = 1;
    extended->Pack(pad);
    // Angles map -180..180 degrees to 0..65520, 182 steps a degree, so the identity's zero angles
    // become 180 * 182 = 32760, or 0x7FF8. The field of view maps 0..180 to the same range, 364
    // steps a degree, so 90 also gives 32760. That is why the same two bytes, 0xF8 0x7F, appear
    // three times.
    extended->SetCamera(vec3(1.0f, 1200.0f, -2.0f), quat::Identity(), 90.0f);
    extended->SetSendTime(0.5f);
    add("extended heartbeat", extended,
        {10,   0x03, 0xFD, 0x22, 0x86, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x96, 0x44, 0x00,
         0x00, 0x00, 0xC0, 0xF8, 0x7F, 0xF8, 0x7F, 0xF8, 0x7F, 0x00, 0x00, 0x00, 0x3F});
    add("weapon operation (unset)", new InputMessage_WeaponOperation(), {11, 0xFF});
    auto* weapon = new InputMessage_WeaponOperation();
    weapon->slot = 3;
    weapon->operation = 2;
    // Both fields share one byte, operation in the high nibble and slot in the low: 2 and 3 give
    // 0x23. The unset message above fills both nibbles with ones.
    add("weapon operation", weapon, {11, 0x23});
    auto* supplement = new InputMessage_PadSupplement();
    // The 0xF0 must not reach the stream: the button and flag byte comes out as 0x07, its upper
    // four bits clear.
    supplement->Pack(SamplePad(), InputMessage_PadSupplement::kFlag_CameraLimit | 0xF0);
    add("pad supplement", supplement, {12, 0x05, 0xFB, 0x0F, 0x07, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0});
    auto* pilot = new InputMessage_PilotChosen();
    pilot->pilot = 2;
    add("pilot chosen", pilot, {13, 0x02});
    add("pilot selection closed", new InputMessage_PilotSelectionClosed(), {14});
    return golden;
}

TEST(InputMessage, GoldenBytesReadBackAndClones) {
    for (Golden& g : GoldenMessages()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(Written(*g.message), g.bytes);
        std::unique_ptr<InputMessage> clone(g.message->Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->Type(), g.message->Type());
        EXPECT_EQ(Written(*clone), g.bytes);
        // Player 6 differs from the helper's default of 3 and a new message's 0, so the index can
        // only have come from this argument.
        std::unique_ptr<InputMessage> read = ReadExact(g.bytes, 6);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->PlayerIndex(), 6);
        EXPECT_EQ(Written(*read), g.bytes);
    }
}

TEST(InputMessage, DebugNames) {
    const struct {
        uint8_t type;
        const char* name;
    } cases[] = {{1, "-dbgcmd-"},       {2, "-heartbeat-"},
                 {3, "-checksum-"},     {4, "-pause-"},
                 {5, "-options-"},      {6, "-rmplayer-"},
                 {7, "-surrender-"},    {8, "-inputdelay-"},
                 {9, "-ignorebtn-"},    {11, "0, 11, slot=255, op=255"},
                 {13, "-pilotchosen-"}, {14, "-pilotclosed-"}};
    for (const auto& c : cases) {
        std::unique_ptr<InputMessage> message(InputMessageRegistry::Create(c.type));
        ASSERT_NE(message, nullptr) << int(c.type);
        EXPECT_STREQ(message->GetDebugName().CStr(), c.name);
        EXPECT_EQ(message->PlayerIndex(), 0);
    }
    InputMessage_Heartbeat_Extended extended;
    extended.SetPlayerIndex(2);
    const std::string name = extended.GetDebugName().CStr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind("[pIdx=2,type=10,a=0,b=0,", 0), 0u) << name;
    EXPECT_NE(name.find("camor=<0.000000,0.000000,0.000000,1.000000>,fov=0.000000 Sent at: 0]"), std::string::npos)
        << name;
    // The codes just outside the known range 1 to 14, and the largest a byte can hold.
    for (uint8_t type : {0, 15, 255})
        EXPECT_EQ(InputMessageRegistry::Create(type), nullptr) << int(type);
}

// The supplement fills, after the extended heartbeat, only what that one
// leaves out; a corrupt one leaves the pad as the heartbeat made it.
TEST(InputMessage, PadSupplementCompletesTheExtendedHeartbeat) {
    // Static, so that the hook's lambda can reach it without a capture.
    static std::vector<int> requests;
    InputMessageHooks hooks = GetInputMessageHooks();
    const InputMessageHooks previous = hooks;
    // Folds sender and flags into one int, so one comparison checks both: player 3 gives 3 * 256
    // plus the flag bits.
    hooks.padRequests = [](Entity&, int32_t player, uint8_t flags) { requests.push_back(player << 8 | flags); };
    hooks.movePlayerCamera = nullptr;
    SetInputMessageHooks(hooks);
    InputState pad = SamplePad();
    pad.buttons[kButton_B] = 1;
    InputMessage_Heartbeat_Extended beat;
    beat.Pack(pad);
    InputMessage_PadSupplement supplement;
    supplement.SetPlayerIndex(3);
    supplement.Pack(pad, InputMessage_PadSupplement::kFlag_RandomDamage);
    Entity* bound = reinterpret_cast<Entity*>(&supplement);  // only passed on
    ControllerState state;
    // The heartbeat has to be unpacked first: it clears the fields it does not carry, and would
    // wipe what the supplement had filled in.
    beat.UnpackTo(state, nullptr);
    EXPECT_EQ(state.current.stick[1][0], 0);
    supplement.UnpackTo(state, bound);
    EXPECT_EQ(state.current.buttons[kButton_B], 0xFF);  // the heartbeat's
    EXPECT_EQ(state.current.stick[1][0], 5);
    EXPECT_EQ(state.current.stick[1][1], -5);
    EXPECT_EQ(state.current.buttons[kButton_LeftTrigger], 255);
    EXPECT_EQ(state.current.buttons[kButton_Extra16], 0xFF);
    EXPECT_EQ(state.current.buttons[kButton_Extra17], 0xFF);
    EXPECT_EQ(state.current.axis1, 1.0f);
    EXPECT_EQ(state.current.axis2, -2.0f);
    EXPECT_EQ(requests, std::vector<int>{3 << 8 | InputMessage_PadSupplement::kFlag_RandomDamage});
    // The mouse delta comes from the axes over two ticks.
    state.Update(1.0f / 30.0f);
    beat.UnpackTo(state, nullptr);
    pad.axis1 = 4.0f;
    supplement.Pack(pad, 0);
    supplement.UnpackTo(state, bound);
    state.Update(1.0f / 30.0f);
    // Axis 1 was 1 in the first tick and 4 in this one, so the delta is 4 - 1 = 3. The zero that
    // the heartbeat wrote in between must not count.
    EXPECT_EQ(state.mouseDelta[0], 3.0f);

    // Stick bytes of -128 are clamped; bits 4-7 ignored; non-finite axes
    // refused on reading and neutral when unpacked.
    Bytes bytes = {12, 0x80, 0x80, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::unique_ptr<InputMessage> read = ReadExact(bytes, 1);
    ASSERT_NE(read, nullptr);
    requests.clear();
    read->UnpackTo(state, bound);
    EXPECT_EQ(state.current.stick[1][0], -127);
    EXPECT_TRUE(requests.empty());
    bytes[8] = 0x7F;
    bytes[7] = 0xC0;  // axis 1 a NaN
    EXPECT_EQ(ReadExact(bytes, 1), nullptr);
    // Packing lets the NaN through, so this reaches the check made on unpacking. Stick 1 staying 0
    // rather than 5, and the missing request, show that the whole supplement is dropped and not
    // just the bad axis.
    pad.axis2 = std::nanf("");
    supplement.Pack(pad, InputMessage_PadSupplement::kFlag_CameraLimit);
    beat.UnpackTo(state, nullptr);
    supplement.UnpackTo(state, bound);
    EXPECT_EQ(state.current.stick[1][0], 0);
    EXPECT_TRUE(requests.empty());
    SetInputMessageHooks(previous);
}

TEST(InputMessage, HeartbeatTriggersAndSticks) {
    const struct {
        uint8_t trigger;
        uint8_t nibble;
        // Triggers travel as four bits. The cases fit a division by 17 rounded down and a
        // multiplication by 17 on the way back: 16 becomes 0, 17 becomes 1 and returns as 17, 255
        // becomes 15 and returns as 255.
        uint8_t unpacked;
    } cases[] = {{16, 0, 0}, {17, 1, 17}, {255, 15, 255}, {0, 0, 0}};
    for (const auto& c : cases) {
        InputState pad;
        pad.buttons[kButton_LeftTrigger] = c.trigger;
        pad.buttons[kButton_RightTrigger] = c.trigger;
        InputMessage_Heartbeat message;
        message.Pack(pad);
        // Both triggers hold the same value, so the nibble appears twice: 255 gives 0xFF. Index 4
        // here is byte 5 of the written message, as the type code is not counted.
        EXPECT_EQ(message.Packed()[4], c.nibble | c.nibble << 4) << int(c.trigger);
        const InputState out = message.Unpacked();
        EXPECT_EQ(out.buttons[kButton_LeftTrigger], c.unpacked);
        EXPECT_EQ(out.buttons[kButton_RightTrigger], c.unpacked);
    }
    InputMessage_Heartbeat message;
    message.Pack(SamplePad());
    const InputState out = message.Unpacked();
    EXPECT_EQ(out.stick[0][0], -127);
    EXPECT_EQ(out.stick[0][1], 127);
    EXPECT_EQ(out.stick[1][1], -5);
    // Pressed pad buttons come back as 0xFF whatever nonzero value went in, while mouse buttons
    // come back as 1.
    EXPECT_EQ(out.buttons[kButton_A], 0xFF);
    EXPECT_EQ(out.buttons[kButton_Back], 0xFF);
    EXPECT_EQ(out.buttons[kButton_B], 0);
    EXPECT_EQ(out.buttons[kButton_Extra16], 0xFF);
    EXPECT_EQ(out.mouseButtons[kMouse_Left], 1);
    EXPECT_EQ(out.connected, 1);
    EXPECT_EQ(out.axis2, -2.0f);
    // A pad that reports itself disconnected arrives so.
    InputState gone;
    gone.connected = 0;
    message.Pack(gone);
    EXPECT_EQ(message.Unpacked().connected, 0);
}

TEST(InputMessage, ExtendedHeartbeatCamera) {
    EXPECT_EQ(InputMessage_Heartbeat_Extended::PackAngle(180.0f), 65520);
    EXPECT_EQ(InputMessage_Heartbeat_Extended::PackAngle(-180.0f), 0);
    // Angles past the end are clamped, not wrapped: 400 packs like 180, where wrapping would give
    // 40. A NaN packs as 0, which is the code of -180.
    EXPECT_EQ(InputMessage_Heartbeat_Extended::PackAngle(400.0f), 65520);
    EXPECT_EQ(InputMessage_Heartbeat_Extended::PackAngle(std::nanf("")), 0);
    EXPECT_FLOAT_EQ(InputMessage_Heartbeat_Extended::UnpackAngle(65520), 180.0f);

    // Heights outside 0..1000 come back as they were sent.
    for (float height : {1200.0f, -35.0f, 500.25f}) {
        InputMessage_Heartbeat_Extended message;
        message.SetCamera(vec3(4.0f, height, 1.0e9f), quat::Identity(), 400.0f);
        std::unique_ptr<InputMessage> read = ReadExact(Written(message));
        ASSERT_NE(read, nullptr);
        const auto& back = static_cast<const InputMessage_Heartbeat_Extended&>(*read);
        EXPECT_EQ(back.Position().y, height);
        EXPECT_EQ(back.Position().z, InputMessage_Heartbeat_Extended::kMaxCoordinate);
        EXPECT_FLOAT_EQ(back.Fov(), 180.0f);  // clamped
    }

    // A turned camera comes back looking the same way, with no roll: the
    // angles travel in degrees, so a camera turned beyond a few degrees
    // keeps its turn (a radian conversion too many left every peer's copy
    // of a camera looking near +z).
    InputMessage_Heartbeat_Extended message;
    for (const Euler& turn : {Euler(0.0f, 0.5f, 0.0f), Euler(0.0f, 120.0f, 0.0f), Euler(-30.0f, -150.0f, 0.0f),
                              Euler(45.0f, 10.0f, 0.0f)}) {
        const quat turned = quat::FromEuler(turn);
        message.SetCamera(vec3(), turned, 60.0f);
        const vec3 sent = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), turned);
        const vec3 back = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), message.Orientation());
        // Compares view directions, since quaternions of opposite sign mean the same turn. The
        // tolerance allows about a quarter of a degree, so even the 0.5 degree case fails if the
        // turn is lost: its cosine is about 3.8e-5 below 1.
        EXPECT_NEAR(vec3::Dot(sent, back), 1.0f, 1e-5f) << turn.x << " " << turn.y;
    }
    EXPECT_NEAR(message.Fov(), 60.0f, 0.01f);

    // The extended pad leaves stick 1, triggers, axes and buttons 16/17.
    InputState pad = SamplePad();
    message.Pack(pad);
    ControllerState state;
    // A leftover value, planted to show that unpacking clears the fields the message lacks instead
    // of keeping the last tick's.
    state.current.stick[1][0] = 9;
    message.UnpackTo(state, nullptr);
    EXPECT_EQ(state.current.stick[0][0], -127);
    EXPECT_EQ(state.current.stick[1][0], 0);
    EXPECT_EQ(state.current.buttons[kButton_LeftTrigger], 0);
    EXPECT_EQ(state.current.buttons[kButton_Extra16], 0);
    EXPECT_EQ(state.current.buttons[kButton_DPadLeft], 0xFF);
    EXPECT_EQ(state.current.mouseButtons[kMouse_Right], 1);
    EXPECT_EQ(state.current.axis1, 0.0f);
}

// Overwrites four bytes of a copy, low byte first whatever the host's byte order, leaving the
// caller's bytes unchanged. The caller must make sure that at + 4 stays within the array; nothing
// checks it.
Bytes WithFloat(Bytes bytes, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(bits >> (8 * i));
    return bytes;
}

// Truncated and hostile messages: refused, nothing read past the end.
TEST(InputMessage, TruncatedAndHostileMessagesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Golden> golden = GoldenMessages();
    std::vector<std::pair<std::string, Bytes>> cases;
    for (const Golden& g : golden) {
        // Tries every shorter length, from no bytes at all to one byte missing.
        for (size_t n = 0; n < g.bytes.size(); ++n) {
            // A message without payload is whole once its code is there.
            if (n >= 1 && g.bytes[0] == kInputMsg_Pause)
                continue;
            cases.push_back({std::string(g.name) + " cut to " + std::to_string(n),
                             Bytes(g.bytes.begin(), g.bytes.begin() + long(n))});
        }
    }
    // These offsets follow the golden layouts. The heartbeat's floats start at 9, after 1 code, 4
    // stick, 1 trigger and 3 button bytes. The extended one has its position at 5, 9 and 13, two
    // angles at 17 and 19, the field of view at 21 and the send time at 23.
    const Bytes heartbeat = golden[1].bytes;
    const Bytes extended = golden[9].bytes;
    cases.push_back({"no factory 0", {0, 1, 2, 3}});
    cases.push_back({"no factory 12", {12}});
    cases.push_back({"no factory 255", {255, 0}});
    // Claims 0x7FFFFFFF bytes of text with a single one behind it.
    cases.push_back({"text longer than the stream", {1, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}});
    cases.push_back({"options length past the end", {5, 9, 0, 0, 0, 'a', 'b', 0}});
    cases.push_back({"input delay kind 0", {8, 0}});
    cases.push_back({"input delay kind 3", {8, 3}});
    cases.push_back({"heartbeat axis NaN", WithFloat(heartbeat, 9, nan)});
    cases.push_back({"heartbeat axis inf", WithFloat(heartbeat, 13, -inf)});
    cases.push_back({"camera x NaN", WithFloat(extended, 5, nan)});
    cases.push_back({"camera y inf", WithFloat(extended, 9, inf)});
    cases.push_back({"camera z NaN", WithFloat(extended, 13, nan)});
    cases.push_back({"send time inf", WithFloat(extended, 23, inf)});
    Bytes angle = extended;
    angle[17] = 0xF1;  // 65521: above the angle range
    angle[18] = 0xFF;
    cases.push_back({"angle out of range", angle});
    Bytes fov = extended;
    fov[21] = 0xFF;
    fov[22] = 0xFF;
    cases.push_back({"fov out of range", fov});
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(ReadExact(bytes), nullptr) << name;
}

// The result says whether a message type handles itself, not whether anything happened: a weapon
// operation answers true even when nothing runs.
TEST(InputMessage, OnlyWeaponOperationsAndPilotMessagesApplyThemselves) {
    InputMessage_Pause pause;
    EXPECT_FALSE(pause.Apply());
    InputMessage_WeaponOperation weapon;
    EXPECT_TRUE(weapon.Apply());  // no rules: nothing runs
    InputMessage_PilotChosen pilot;
    EXPECT_TRUE(pilot.Apply());
    InputMessage_PilotSelectionClosed closed;
    EXPECT_TRUE(closed.Apply());
}

// The pilot messages reach the sender's mission player through the hooks.
TEST(InputMessage, PilotMessagesRunTheirHooksOnTheSendersPlayer) {
    // A made-up address, aligned and not null, which is only ever compared and must not be
    // dereferenced.
    static Entity* const kPlayer = reinterpret_cast<Entity*>(alignof(Entity));
    static int32_t applied = -1;
    static int32_t closed = 0;
    InputMessageHooks hooks = GetInputMessageHooks();
    const InputMessageHooks previous = hooks;
    // Only index 1 has a player, so a message from any other sender finds none.
    hooks.missionPlayer = [](int32_t index) { return index == 1 ? kPlayer : nullptr; };
    hooks.applyPilot = [](Entity& player, int32_t index, int32_t pilot) {
        if (&player == kPlayer && index == 1)
            applied = pilot;
    };
    hooks.pilotSelectionClosed = [](Entity& player) { closed += &player == kPlayer ? 1 : 0; };
    SetInputMessageHooks(hooks);
    InputMessage_PilotChosen pilot;
    pilot.pilot = 3;
    pilot.Apply();  // player 0: none
    // Still the starting value: without a player the pilot hook is not called.
    EXPECT_EQ(applied, -1);
    pilot.SetPlayerIndex(1);
    pilot.Apply();
    EXPECT_EQ(applied, 3);
    InputMessage_PilotSelectionClosed done;
    done.SetPlayerIndex(1);
    done.Apply();
    EXPECT_EQ(closed, 1);
    // The hooks are shared by the whole process, so leaving these in place would have later tests
    // call the lambdas above.
    SetInputMessageHooks(previous);
}

}  // namespace
}  // namespace Yx
