/*
 * Checks how raw input turns into per-frame controller values. Each test writes bytes or mouse
 * values into the current record, calls Update with a frame length in seconds, and reads the
 * derived sticks, timers, edges and deltas. The record keeps its values between Updates, so an
 * input stays held until the test changes it, and the order of the calls is part of each case.
 */
#include "input/input_state.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(InputState, NeutralPadIsZeroAndConnected) {
    InputState pad;
    // Each value is moved off neutral first, so a Reset that skipped one would show up below.
    pad.buttons[3] = 9;
    pad.axis1 = 2.0f;
    pad.connected = 0;
    pad.Reset();
    EXPECT_EQ(pad, InputState());
    EXPECT_EQ(pad.connected, 1);
    EXPECT_EQ(pad.buttons[3], 0);
    EXPECT_EQ(pad.axis1, 0.0f);
}

TEST(ControllerState, StickBytesGiveUnitPositions) {
    const struct {
        int8_t byte;
        // Full deflection is 127 on both sides: 127 gives exactly 1 and -127 exactly -1.
        float value;
    } cases[] = {{127, 1.0f}, {-127, -1.0f}, {0, 0.0f}};
    for (const auto& c : cases) {
        ControllerState state;
        state.current.stick[1][0] = c.byte;
        state.current.stick[1][1] = c.byte;
        state.Update(0.1f);
        EXPECT_FLOAT_EQ(state.stick[1][0], c.value) << int(c.byte);
        EXPECT_FLOAT_EQ(state.stick[1][1], c.value) << int(c.byte);
        // The state is new for each case, so its stick was at rest before and a nonzero byte
        // counts as leaving rest.
        EXPECT_EQ(state.stickLeftRest[1], c.byte != 0) << int(c.byte);
    }
}

TEST(ControllerState, StickHoldTimersTrackTheSide) {
    ControllerState state;
    state.current.stick[0][0] = 127;
    state.Update(0.25f);
    state.Update(0.25f);
    EXPECT_FLOAT_EQ(state.stickHoldTime[0][0], 0.5f);  // x
    EXPECT_EQ(state.stickHoldTime[0][1], 0.0f);        // y at rest
    // With x at 1 and y at 0 the difference is -1, not zero, so this timer runs too.
    EXPECT_FLOAT_EQ(state.stickHoldTime[0][2], 0.5f);  // y - x
    EXPECT_EQ(state.stickLeftRest[0], 0);              // only the first frame
    state.current.stick[0][0] = -127;                  // other side: restarts
    // The stick changes sides without a frame at rest, so the timer holds 0.25, not 0.75.
    state.Update(0.25f);
    EXPECT_FLOAT_EQ(state.stickHoldTime[0][0], 0.25f);
}

TEST(ControllerState, ButtonEdgesAndHoldTime) {
    ControllerState state;
    state.current.buttons[kButton_A] = 0xFF;
    state.current.buttons[kButton_LeftTrigger] = 51;
    state.Update(0.1f);
    EXPECT_EQ(state.pressed[kButton_A], 1);
    EXPECT_EQ(state.held[kButton_A], 1);
    EXPECT_FLOAT_EQ(state.holdTime[kButton_A], 0.1f);
    // Analog values are the byte over 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(state.analog[kButton_LeftTrigger], 0.2f);
    state.Update(0.1f);
    EXPECT_EQ(state.pressed[kButton_A], 0);
    EXPECT_FLOAT_EQ(state.holdTime[kButton_A], 0.2f);
    state.current.Reset();
    state.Update(0.1f);
    EXPECT_EQ(state.released[kButton_A], 1);
    EXPECT_EQ(state.held[kButton_A], 0);
    // Letting go restarts the timer as well: it holds this frame's 0.1, not 0.3.
    EXPECT_FLOAT_EQ(state.holdTime[kButton_A], 0.1f);
    EXPECT_EQ(state.frameCount, 3);
}

TEST(ControllerState, SecondDPadDirectionDoesNotPress) {
    ControllerState state;
    state.current.buttons[kButton_DPadUp] = 0xFF;
    state.Update(0.1f);
    state.current.buttons[kButton_DPadRight] = 0xFF;
    state.Update(0.1f);
    EXPECT_EQ(state.held[kButton_DPadUp], 1);
    EXPECT_EQ(state.held[kButton_DPadRight], 0);
    EXPECT_EQ(state.pressed[kButton_DPadRight], 0);
    // Alone again, the second direction counts.
    state.current.buttons[kButton_DPadUp] = 0;
    // Right's byte was 0xFF all along but did not count as held, so its press edge comes only now.
    state.Update(0.1f);
    EXPECT_EQ(state.pressed[kButton_DPadRight], 1);
    EXPECT_EQ(state.released[kButton_DPadUp], 1);
}

TEST(ControllerState, MouseDeltaNeedsTwoValidFrames) {
    ControllerState state;
    state.current.axis1 = 10.0f;
    state.current.mouseButtons[kMouse_Left] = 1;
    state.Update(0.1f);
    // There is no earlier frame to compare with, so the delta is 0, not 10.
    EXPECT_EQ(state.mouseDelta[0], 0.0f);
    EXPECT_EQ(state.mouseButtonPressed[kMouse_Left], 1);
    state.current.axis1 = 13.0f;
    state.Update(0.1f);
    EXPECT_FLOAT_EQ(state.mouseDelta[0], 3.0f);
    EXPECT_EQ(state.mouseButtonPressed[kMouse_Left], 0);
    state.current.connected = 0;
    state.Update(0.1f);
    EXPECT_EQ(state.mouseDelta[0], 0.0f);
}

TEST(ControllerState, RepeatAtOnceAfterHalfASecondThenEveryQuarter) {
    const struct {
        float hold;
        bool due;
    } cases[] = {
        {0.1f, true},    // first frame of the hold
        {0.3f, false},   //
        {0.55f, true},   // crossed 0.5 s
        {0.65f, false},  //
        {0.8f, true},    // crossed 0.75 s
        {0.9f, false},   //
        {1.05f, true},   // crossed 1.0 s
        {1.3f, true},    // crossed 1.25 s
    };
    // The hold time includes the current frame: 0.55 with a 0.1 frame means 0.45 before, so 0.5
    // was crossed.
    for (const auto& c : cases)
        EXPECT_EQ(ControllerState::RepeatDue(c.hold, 0.1f), c.due) << c.hold;
}

}  // namespace
}  // namespace Yx
