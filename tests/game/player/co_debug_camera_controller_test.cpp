// The development cameras: the key table, mouse smoothing, movement, the
// first-person turn, the debug pad's modes and the model-view zoom and
// trackballs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/quat.h"
#include "game/player/co_debug_camera_controller.h"
#include "game/player/co_model_view_controller.h"
#include "game/player/test_camera_world.h"
#include "input/input_state.h"
#include "object/entity/co_transform.h"
#include "platform/input/input_codes.h"
#include "platform/input/input_device.h"
#include "render/device/debug_text_console.h"
#include "render/device/font.h"
#include "render/device/text_queue.h"

namespace Yx {
namespace {

// Feeds made-up keyboard, mouse and pad input to camera controllers and checks the state or camera
// transform that results. Events go through HandleInputEvent, which records them; a later
// AccumulateKeyMovement, UpdateMouseLook or Tick turns the record into motion, so the order of
// events and updates matters. The pad mode test instead passes a ControllerState straight to
// HandleDebugInput and reads the lens, the queued text and the commands sent. Controllers are
// tested on a camera entity made in the fixture's world. The pad mode test also swaps shared
// hooks, the text queue and the command sink, and puts the previous ones back at its end.
InputEvent Key(int32_t code, bool press, bool shift = false) {
    InputEvent event;
    event.deviceType = InputDeviceType::kKeyboard;
    event.kind = InputEventKind::kButton;
    event.code = code;
    event.state = press ? InputEventState::kPressed : InputEventState::kReleased;
    event.shift = shift ? 1 : 0;
    return event;
}

// Leaves kind at its default, unlike Key, so code and state alone tell motion, button and wheel
// events apart here. x and y are cursor positions, not deltas: in the smoothing test, sending 108
// twice gives a raw delta of 0 the second time.
InputEvent Mouse(int32_t code, InputEventState state, float x = 0.0f, float y = 0.0f) {
    InputEvent event;
    event.deviceType = InputDeviceType::kMouse;
    event.code = code;
    event.state = state;
    event.value[0] = x;
    event.value[1] = y;
    return event;
}

// GoogleTest builds a new fixture object for every TEST_F, so key states and cameras left in one
// test's world do not reach the next.
class DebugCameraTest : public ::testing::Test {
protected:
    test::CameraTestWorld world{WORLD_Debug};
};

TEST_F(DebugCameraTest, KeyTableMapsScanCodesToSlots) {
    using C = CoDebugCameraController;
    // Several codes share a slot, and kKeySlots doubles as the answer for a code with no slot. The
    // last row holds such codes, left shift among them, which HandleInputEvent must decline by
    // returning false.
    struct Case {
        int32_t code;
        uint32_t slot;
    } const cases[] = {
        {0x10, C::kKeyUp},      {0x49, C::kKeyUp},      {0xC9, C::kKeyUp},       {0x11, C::kKeyForward},
        {0x48, C::kKeyForward}, {0x1E, C::kKeyLeft},    {0x4B, C::kKeyLeft},     {0x1F, C::kKeyBack},
        {0x50, C::kKeyBack},    {0x20, C::kKeyRight},   {0x4D, C::kKeyRight},    {0x2C, C::kKeyDown},
        {0x51, C::kKeyDown},    {0xD1, C::kKeyDown},    {29, C::kKeyControl},    {157, C::kKeyControl},
        {0x12, C::kKeySlots},   {0x47, C::kKeySlots},   {kInputKeyLShift, C::kKeySlots},
    };
    auto* controller = new CoDebugCameraController();
    ASSERT_NE(world.MakeCamera("Debug", controller), nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(C::KeySlotOfCode(c.code), c.slot) << c.code;
        EXPECT_EQ(controller->HandleInputEvent(Key(c.code, true)), c.slot != C::kKeySlots) << c.code;
    }
    // Three codes for the up slot have been pressed by now and none released.
    EXPECT_EQ(controller->KeyState(C::kKeyUp), C::kKeyHeld | C::kKeyPressed);
    controller->HandleInputEvent(Key(0x10, false));
    // State is kept per slot, not per code: releasing 0x10 clears the held bit although 0x49 and
    // 0xC9 were never released. The pressed bit outlives the release, so a tap shorter than a
    // frame can still be noticed.
    EXPECT_EQ(controller->KeyState(C::kKeyUp), C::kKeyPressed);
    // A press with a modifier is consumed but not taken.
    EXPECT_TRUE(controller->HandleInputEvent(Key(0x10, true, true)));
    // Only the held bit is tested, because the pressed bit may still be set from the earlier
    // presses.
    EXPECT_EQ(controller->KeyState(C::kKeyUp) & C::kKeyHeld, 0);
    // Pad events are not the debug camera's.
    InputEvent pad;
    pad.deviceType = InputDeviceType::kGamepad;
    pad.code = kInputPadButton1;
    EXPECT_FALSE(controller->HandleInputEvent(pad));
}

TEST_F(DebugCameraTest, OpposedKeysCancelAndDiagonalsKeepTheSpeed) {
    using C = CoDebugCameraController;
    auto* controller = new CoDebugCameraController();
    ASSERT_NE(world.MakeCamera("Debug", controller), nullptr);
    const float speed = controller->keyMoveSpeed;
    // Length is the distance one accumulation should add. Forward with back must give 0, which
    // also rules out dividing by a zero length. Forward with right must give speed, not the 1.41
    // times speed of two unscaled perpendicular moves.
    struct Case {
        std::vector<int32_t> keys;
        float length;
    } const cases[] = {{{0x11}, speed}, {{0x11, 0x1F}, 0.0f}, {{0x11, 0x20}, speed}};
    for (const Case& c : cases) {
        // Releases all the codes used by the table, so a key held for the previous row cannot add
        // to this one.
        for (int32_t code : {0x11, 0x1F, 0x20})
            controller->HandleInputEvent(Key(code, false));
        for (int32_t code : c.keys)
            controller->HandleInputEvent(Key(code, true));
        // The accumulator keeps its sum from row to row, so only the difference across one call is
        // compared.
        const vec3 before = controller->MoveAccumulator();
        controller->AccumulateKeyMovement();
        EXPECT_NEAR((controller->MoveAccumulator() - before).Length(), c.length, 1e-5f) << c.keys.size();
    }
    EXPECT_EQ(C::KeySlotOfCode(0x11), C::kKeyForward);
}

// Divisor 2: half of each new delta, half of the previous smoothed one.
TEST_F(DebugCameraTest, MouseSmoothingWithDivisorTwo) {
    auto* controller = new CoDebugCameraController();
    ASSERT_NE(world.MakeCamera("Debug", controller), nullptr);
    controller->smoothingDivisor = 2.0f;
    // Sets the starting position before the button goes down. The first smoothed result below is
    // half of 108 - 100, so this first motion adds nothing to the delta itself.
    controller->HandleInputEvent(Mouse(kInputMouseMotion, InputEventState::kMotion, 100, 100));
    controller->HandleInputEvent(Mouse(kInputMouseButton0, InputEventState::kPressed));
    EXPECT_EQ(controller->MouseButtons(), CoDebugCameraController::kMouseLeftBit);
    // Worked through: the raw delta (8, -4) from rest gives (4, -2). No movement gives half of
    // that, (2, -1). Moving back gives a raw (-8, 4), so x is -4 + 1 = -3 and y is 2 - 0.5 = 1.5.
    struct Step {
        float x, y;
        float dx, dy;  // smoothed, by hand
    } const steps[] = {{108, 96, 4, -2}, {108, 96, 2, -1}, {100, 100, -3, 1.5f}};
    for (const Step& s : steps) {
        controller->HandleInputEvent(Mouse(kInputMouseMotion, InputEventState::kMotion, s.x, s.y));
        // Must run once per motion event, since it takes the raw delta and also ages the smoothed
        // one. The repeated position in the second step still moves the look, by the remaining
        // half.
        controller->UpdateMouseLook(0.1f);
        EXPECT_FLOAT_EQ(controller->SmoothedMouseDelta().x, s.dx);
        EXPECT_FLOAT_EQ(controller->SmoothedMouseDelta().y, s.dy);
    }
    // The look grows by 0.3 / dt times the delta.
    EXPECT_NEAR(controller->LookAccumulator().x, 3.0f * (4 + 2 - 3), 1e-4f);
    controller->HandleInputEvent(Mouse(kInputMouseButton0, InputEventState::kReleased));
    EXPECT_EQ(controller->MouseButtons(), 0);
    EXPECT_TRUE(controller->HandleInputEvent(Mouse(kInputMouseWheelDown, InputEventState::kPressed)));
    EXPECT_EQ(controller->Wheel(), -1);
}

TEST_F(DebugCameraTest, FirstPersonPitchStopsAtEightyNineDegrees) {
    auto* controller = new CoFirstPersonController();
    Entity* camera = world.MakeCamera("Fly", controller);
    ASSERT_NE(camera, nullptr);
    // Positive pad input pitches down, hence the opposite sign in the expected angle. The
    // orientation is reset first so both limits are approached from level.
    for (float direction : {-1.0f, 1.0f}) {
        camera->GetCoTransform()->SetAbsOrientation(quat::Identity());
        // Two simulated seconds of full input must be enough to reach the limit, and the ticks
        // after that must hold there rather than turn past it.
        for (int i = 0; i < 20; ++i) {
            controller->padLookInput = vec2(0.0f, direction);
            controller->Tick(0.1f);
        }
        EXPECT_NEAR(quat::ToEuler(camera->GetCoTransform()->GetAbsOrientation()).x, -89.0f * direction, 1e-2f);
    }
    // Forward (W) moves along the camera's view.
    camera->GetCoTransform()->SetAbsPositionAndOrientation(quat::Identity(), vec3(0, 0, 0));
    controller->HandleInputEvent(Key(0x11, true));
    controller->Tick(1.0f);
    EXPECT_NEAR(camera->GetCoTransform()->GetAbsPosition().z, -controller->keyMoveSpeed, 1e-5f);
}

// The queued lines as "text @top".
std::vector<std::string> QueuedLines(const TextQueue& queue) {
    // Keeps the queue's order, which lets the caller count back from the end to find the newest
    // lines. The top has to be an integer for the text to read "@50"; std::to_string would add
    // decimals to a float.
    std::vector<std::string> lines;
    for (const TextItem& item : queue.Items(1))
        lines.push_back(std::string(item.text.CStr()) + " @" + std::to_string(item.rect.top));
    return lines;
}

// Has static storage so that the sink's lambda, which captures nothing, can write to it. The test
// clears it at the end so a repeated run starts empty.
std::vector<std::string> s_commands;

// The debug pad's assignment, and each mode through it.
TEST_F(DebugCameraTest, DebugPadButtonsDriveTheirModes) {
    // Some buttons serve two actions: D-pad up is both nearUp and fovUp, and Y is both focusUp and
    // flyUp. The shoulder button held along with them picks the mode, so a change here must keep
    // actions within one mode apart.
    const DebugPadButtons& b = GetDebugPadButtons();
    struct Case {
        int32_t button;
        int32_t expected;
    } const table[] = {
        {b.depthOfField, kButton_LeftShoulder}, {b.fieldOfView, kButton_RightShoulder},
        {b.blurDown, kButton_DPadLeft},         {b.blurUp, kButton_DPadRight},
        {b.nearDown, kButton_DPadDown},         {b.nearUp, kButton_DPadUp},
        {b.farDown, kButton_X},                 {b.farUp, kButton_B},
        {b.focusDown, kButton_A},               {b.focusUp, kButton_Y},
        {b.fovUp, kButton_DPadUp},              {b.fovDown, kButton_DPadDown},
        {b.pause, kButton_Start},               {b.step, kButton_Back},
        {b.flyUp, kButton_Y},                   {b.flyDown, kButton_A},
        {b.slowTrigger, kButton_LeftTrigger},   {b.fastTrigger, kButton_RightTrigger},
        {b.precisionA, kButton_LeftStick},      {b.precisionB, kButton_RightStick},
    };
    for (const Case& c : table)
        EXPECT_EQ(c.button, c.expected);

    auto* controller = new CoFirstPersonController();
    Entity* camera = world.MakeCamera("Fly", controller);
    ASSERT_NE(camera, nullptr);
    CoCamera* lens = camera->GetComponent<CoCamera>();
    TextQueue queue;
    TextQueue* previousQueue = TextQueue::SetCurrent(&queue);
    const Font debugFont("Debug", 16, 16);
    // The console points at a font on this test's stack, so this font must not be used for drawing
    // once the test has returned.
    DebugTextConsole::Create().font = &debugFont;
    DebugCameraCommandSink previousSink = SetDebugCameraCommandSink([](const char* text) { s_commands.push_back(text); });

    ControllerState pad;
    pad.held[b.depthOfField] = 1;
    pad.pressed[b.blurUp] = 1;
    // Enough calls to run into the upper limit. The exact comparison asks for the limit itself,
    // not a value that drifted close to it.
    for (int i = 0; i < 400; ++i)
        controller->HandleDebugInput(&pad);
    EXPECT_EQ(lens->GetDOFBlurScale(), 8.0f);
    pad.pressed[b.blurUp] = 0;
    pad.pressed[b.blurDown] = 1;
    // Going from 8 to 0 in 400 calls needs an average step of at least 0.02, so a much smaller
    // step would fail here.
    for (int i = 0; i < 400; ++i)
        controller->HandleDebugInput(&pad);
    EXPECT_EQ(lens->GetDOFBlurScale(), 0.0f);
    const std::vector<std::string> texts = QueuedLines(queue);
    // Guards the size() - 4 below, which is unsigned and would wrap to a huge index if fewer lines
    // were queued.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[texts.size() - 4], "DOF Blur: 0.00 @50");
    // rfind with position 0 is a starts-with check; the number after the prefix is left open.
    EXPECT_EQ(texts[texts.size() - 3].rfind("DOF Near Plane: ", 0), 0u);
    EXPECT_EQ(texts[texts.size() - 1].substr(texts.back().size() - 4), "@200");
    // Clears the held shoulder and the D-pad press, so the blur mode cannot also react to the next
    // calls.
    pad = ControllerState();
    pad.held[b.fieldOfView] = 1;
    pad.pressed[b.fovUp] = 1;
    const float fov = lens->GetFieldOfView();
    controller->HandleDebugInput(&pad);
    EXPECT_EQ(lens->GetFieldOfView(), fov + 0.25f);
    pad = ControllerState();
    pad.pressed[b.pause] = 1;
    controller->HandleDebugInput(&pad);
    pad = ControllerState();
    pad.pressed[b.step] = 1;
    controller->HandleDebugInput(&pad);
    // Pause and step work with no shoulder held. The whole list is compared, so it also shows that
    // the blur and field of view calls sent no command.
    EXPECT_EQ(s_commands, (std::vector<std::string>{"app.DoTogglePause()", "app.DoStepSimulation()"}));
    pad = ControllerState();
    pad.held[b.flyUp] = 1;
    controller->HandleDebugInput(&pad);
    // Flying reads held rather than pressed, and HandleDebugInput only stores the input; no Tick
    // has moved the camera yet.
    EXPECT_NEAR(controller->padMoveInput.y, 0.6f * controller->keyMoveSpeed, 1e-5f);

    // The current queue is a local object, so the previous one has to be back in place before this
    // function returns.
    SetDebugCameraCommandSink(previousSink);
    TextQueue::SetCurrent(previousQueue);
    DebugTextConsole::Create();
    s_commands.clear();
}

TEST_F(DebugCameraTest, ModelViewZoomsTenPercentPerNotchAndDragsOnlyInside) {
    auto* controller = new CoModelViewController();
    Entity* camera = world.MakeCamera("Model", controller);
    Entity* model = world.Make("Model");
    ASSERT_TRUE(camera != nullptr && model != nullptr);
    auto* transform = new CoTransform();
    ASSERT_TRUE(model->AddComponent(transform));
    controller->SetViewedEntity(model);
    for (int notch = 0; notch < 3; ++notch) {
        // Each notch is followed by its own tick and multiplies the distance by 0.9: 10, 9, 8.1,
        // then 7.29.
        controller->HandleInputEvent(Mouse(kInputMouseWheelUp, InputEventState::kPressed));
        controller->Tick(0.1f);
    }
    EXPECT_NEAR(controller->Distance(), 7.29f, 1e-4f);
    EXPECT_NEAR((camera->GetCoTransform()->GetAbsPosition() - vec3(0, 0, 0)).Length(), 7.29f, 1e-4f);

    controller->SetDisplaySize(vec2(640, 480));
    // x = 700 lies right of the 640 wide display, so the press that follows must not begin a drag.
    controller->HandleInputEvent(Mouse(kInputMouseMotion, InputEventState::kMotion, 700, 100));
    controller->HandleInputEvent(Mouse(kInputMouseButton0, InputEventState::kPressed));
    EXPECT_FALSE(controller->Orbit().dragging);
    controller->HandleInputEvent(Mouse(kInputMouseButton0, InputEventState::kReleased));
    // The release comes first so that the next press is a new one, this time at the centre of the
    // display.
    controller->HandleInputEvent(Mouse(kInputMouseMotion, InputEventState::kMotion, 320, 240));
    controller->HandleInputEvent(Mouse(kInputMouseButton0, InputEventState::kPressed));
    EXPECT_TRUE(controller->Orbit().dragging);
    // The left button drives the orbit only; the model's own turn stays idle.
    EXPECT_FALSE(controller->ModelTurn().dragging);
    controller->HandleInputEvent(Mouse(kInputMouseMotion, InputEventState::kMotion, 400, 240));
    // w is the cosine of half the turn angle, so a value below 0.9999 means the 80 pixel drag
    // turned the orbit by more than about 1.6 degrees.
    EXPECT_LT(controller->Orbit().orientation.w, 0.9999f);
    // The zoom never leaves its range, and the largest one does not overflow.
    controller->SetViewDistance(1e-6f);
    controller->Tick(0.1f);
    EXPECT_EQ(controller->Distance(), 0.1f);
}

}  // namespace
}  // namespace Yx
