-- The input bindings the input layer runs in its own script state.
--
-- Bind_Gamepad(player, padName) runs once for each local player record the
-- input layer makes. Player 0 gets the keyboard and the mouse; every player
-- gets its gamepad on the usual layout. A key bound here to a button's
-- default key (the controls menu's defaults) follows the player's own
-- mapping: a key the mapping moves to another button no longer presses this
-- one. The other keys here are fixed extras.
--
-- What the virtual pad's buttons do in play:
--   TriggerLeft, TriggerRight   fire the left and right arm weapons
--   ShoulderLeft                fire the shoulder weapons; place an emplacement
--   ShoulderRight               the mech's special ability
--   A                           use / interact
--   X                           reload
--   B, Y                        the mech's other abilities
--   StickRight                  zoom
--   DPad                        weapon groups and emplacement choice
--   Start                       join the game from the front end
--   Back                        talk in the lobby
-- The pause menu opens on the pad's Start and on Escape's own key event.
--   Chat, PushToTalk            text chat, voice
-- The debug console's key (grave accent) is the application's, not a pad
-- button.

local function BindKeyboardAndMouse(player)
    -- Move: W, A, S, D follow the mapping; the arrow keys are fixed.
    BindAxis(kINPUT_KeyW, STICK_Left, STICKAXIS_Y, false, player)
    BindAxis(kINPUT_KeyS, STICK_Left, STICKAXIS_Y, true, player)
    BindAxis(kINPUT_KeyA, STICK_Left, STICKAXIS_X, true, player)
    BindAxis(kINPUT_KeyD, STICK_Left, STICKAXIS_X, false, player)
    BindAxis(kINPUT_KeyUp, STICK_Left, STICKAXIS_Y, false, player)
    BindAxis(kINPUT_KeyDown, STICK_Left, STICKAXIS_Y, true, player)
    BindAxis(kINPUT_KeyLeft, STICK_Left, STICKAXIS_X, true, player)
    BindAxis(kINPUT_KeyRight, STICK_Left, STICKAXIS_X, false, player)
    -- Look and aim: the mouse's motion reaches the pad record by itself.

    -- Each button on its default key.
    BindButton(kINPUT_MouseButton0, BUTTON_TriggerLeft, player)
    BindButton(kINPUT_MouseButton1, BUTTON_TriggerRight, player)
    BindButton(kINPUT_MouseButton2, BUTTON_StickRight, player)
    BindButton(kINPUT_KeySpace, BUTTON_ShoulderLeft, player)
    BindButton(kINPUT_KeyLShift, BUTTON_ShoulderRight, player)
    BindButton(kINPUT_KeyE, BUTTON_A, player)
    BindButton(kINPUT_KeyB, BUTTON_B, player)
    BindButton(kINPUT_KeyR, BUTTON_X, player)
    BindButton(kINPUT_KeyQ, BUTTON_Y, player)
    BindButton(kINPUT_KeyTab, BUTTON_Start, player)
    BindButton(kINPUT_KeyEscape, BUTTON_Back, player)
    BindButton(kINPUT_Key1, BUTTON_DPadUp, player)
    BindButton(kINPUT_Key2, BUTTON_DPadDown, player)
    BindButton(kINPUT_Key3, BUTTON_DPadLeft, player)
    BindButton(kINPUT_Key4, BUTTON_DPadRight, player)
    BindButton(kINPUT_KeyV, BUTTON_PushToTalk, player)
    BindButton(kINPUT_KeyT, BUTTON_Chat, player)
    -- Fixed extras: Enter opens the chat too, the right Shift uses the
    -- ability.
    BindButton(kINPUT_KeyReturn, BUTTON_Chat, player)
    BindButton(kINPUT_KeyRShift, BUTTON_ShoulderRight, player)
end

local function BindPad(player)
    -- Sticks: up pushes towards +127 (the pad reports up as its low end).
    BindAxis(kINPUT_GamepadLeftStickX, STICK_Left, STICKAXIS_X, false, player)
    BindAxis(kINPUT_GamepadLeftStickY, STICK_Left, STICKAXIS_Y, true, player)
    BindAxis(kINPUT_GamepadRightStickX, STICK_Right, STICKAXIS_X, false, player)
    BindAxis(kINPUT_GamepadRightStickY, STICK_Right, STICKAXIS_Y, true, player)
    -- Buttons 1 to 12: A, B, X, Y, the shoulders, Back, Start, the stick
    -- clicks and the two triggers.
    BindButton(kINPUT_GamepadButton1, BUTTON_A, player)
    BindButton(kINPUT_GamepadButton2, BUTTON_B, player)
    BindButton(kINPUT_GamepadButton3, BUTTON_X, player)
    BindButton(kINPUT_GamepadButton4, BUTTON_Y, player)
    BindButton(kINPUT_GamepadButton5, BUTTON_ShoulderLeft, player)
    BindButton(kINPUT_GamepadButton6, BUTTON_ShoulderRight, player)
    BindButton(kINPUT_GamepadButton7, BUTTON_Back, player)
    BindButton(kINPUT_GamepadButton8, BUTTON_Start, player)
    BindButton(kINPUT_GamepadButton9, BUTTON_StickLeft, player)
    BindButton(kINPUT_GamepadButton10, BUTTON_StickRight, player)
    BindButton(kINPUT_GamepadButton11, BUTTON_TriggerLeft, player)
    BindButton(kINPUT_GamepadButton12, BUTTON_TriggerRight, player)
    BindButton(kINPUT_DPadUp, BUTTON_DPadUp, player)
    BindButton(kINPUT_DPadRight, BUTTON_DPadRight, player)
    BindButton(kINPUT_DPadDown, BUTTON_DPadDown, player)
    BindButton(kINPUT_DPadLeft, BUTTON_DPadLeft, player)
end

function Bind_Gamepad(player, padName)
    if player == 0 then
        BindKeyboardAndMouse(player)
    end
    BindPad(player)
end
