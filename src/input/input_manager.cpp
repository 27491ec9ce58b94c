/*
 * Turns device values into stored controller states, one per player and one merged from all of
 * them. InitInput should come before the first Update, because adding a player calls the script's
 * Bind_Gamepad, and without a script state the player stays unbound. Update refreshes the remap
 * table, adds players for new pads, builds the states and merges them. GetActiveControllerState
 * hands out those stored results, while GetPadState evaluates the devices anew and respects the
 * player's block count.
 */
#include "input/input_manager.h"

#include <cstdlib>

#include "core/trace.h"
#include "input/input_script.h"
#include "object/script/lua_call.h"
#include "object/script/script_engine_globals.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_loader.h"

namespace Yx {

InputManager& InputManager::Get() {
    static InputManager manager;
    return manager;
}

InputManager::InputManager() {
    m_merged.Init();
    m_empty.Init();
}

InputManager::~InputManager() = default;

// Replaces the whole set and returns the old one, so a caller can put it back later.
InputManagerHooks InputManager::SetHooks(const InputManagerHooks& hooks) {
    const InputManagerHooks previous = m_hooks;
    m_hooks = hooks;
    return previous;
}

InputRemaps* InputManager::CurrentProfile() const {
    return m_hooks.currentProfile ? m_hooks.currentProfile() : nullptr;
}

// Fails only when the script state cannot be created. If the libraries or the bindings script fail
// to load, it still returns true, and players may then be added without bindings.
bool InputManager::InitInput(ScriptAllocator* allocator, const char* bindingsScript) {
    if (!m_script.Create(allocator, "input"))
        return false;
    lua_State* L = m_script.L();
    if (OpenStandardLibraries(L) && CallLibraryOpener(L, OpenEngineGlobals, "engine")) {
        RegisterInputScriptConstants(L);
        RegisterInputScriptGlobals(L);
        if (bindingsScript) {
            if (LoadScriptResource(L, bindingsScript) == 0) {
                // The budget limits the script's top-level run, so a bindings script that loops
                // cannot hang start-up.
                const ScriptInstructionBudget budget(L, StartupScriptInstructions());
                m_script.PCall(0, 0);
            } else
                Trace::Printf(TT_Lua, TL_Error, "input bindings: %s", lua_tostring(L, -1));
        }
        m_script.ResetStack();
    }
    // Update leaves this state alone, so it gets its one pass here; it is the answer for an active
    // index without a player.
    m_empty.Init();
    m_empty.Update(0.0f);
    return true;
}

void InputManager::Shutdown() {
    m_script.Close();
    m_players.clear();
    m_activePlayer = -1;
}

// The pointer is into m_players, so do not keep it across AddPlayer or Shutdown.
InputPlayer* InputManager::Player(int32_t player) {
    return player >= 0 && player < PlayerCount() ? &m_players[size_t(player)] : nullptr;
}

int32_t InputManager::AddPlayer() {
    const int32_t index = PlayerCount();
    m_players.emplace_back();
    m_players.back().padIndex = index;
    // The held flags are shared by all players, so a key held at this moment counts as a new press
    // for capture.
    for (bool& down : m_keyDown)
        down = false;
    // Comes after the player is stored, since binding calls for an unknown index are ignored.
    CallBindGamepad(index);
    return index;
}

void InputManager::CallBindGamepad(int32_t player) {
    lua_State* L = m_script.L();
    if (!L)
        return;
    // A player without a pad, as on a keyboard-only machine, is still bound, with an empty pad
    // name.
    const Gamepad* pad = m_devices.GetGamepad(player);
    lua_getglobal(L, "Bind_Gamepad");
    // A missing function or an error leaves the player unbound.
    LuaCallWithFormat(kLuaNoSelf, L, "is", player, pad ? pad->Name().c_str() : "");
    lua_pop(L, 1);
}

namespace {

// Each button byte keeps the larger value; a stick axis goes to the first
// player who moves it by 10 or more.
void Merge(InputState& into, const InputState& pad) {
    for (int b = 0; b < kButtonCount; ++b)
        if (pad.buttons[b] > into.buttons[b])
            into.buttons[b] = pad.buttons[b];
    // Below 10 a later player overwrites: 8 then 3 leaves 3, whereas 40 stays.
    for (int s = 0; s < 2; ++s)
        for (int a = 0; a < 2; ++a)
            if (std::abs(into.stick[s][a]) < 10)
                into.stick[s][a] = pad.stick[s][a];
    // The pointer, mouse buttons and connected flag are those of the last player merged.
    into.axis1 = pad.axis1;
    into.axis2 = pad.axis2;
    for (int m = 0; m < kMouseButtonCount; ++m)
        into.mouseButtons[m] = pad.mouseButtons[m];
    into.connected = pad.connected;
}

}  // namespace

void InputManager::Update(float dt) {
    RebuildRemapTable();
    // Players are added here but not removed, so an unplugged pad keeps its player and bindings.
    while (PlayerCount() < m_devices.GetDeviceCount(InputDeviceType::kGamepad))
        AddPlayer();
    // With no pad, one player serves the keyboard. The first pad plugged in later shares that
    // player, as the count of 1 already matches.
    if (m_devices.GetDeviceCount(InputDeviceType::kGamepad) == 0 &&
        m_devices.GetDeviceCount(InputDeviceType::kKeyboard) > 0 && PlayerCount() == 0)
        AddPlayer();
    InputState all, allPad;
    for (int32_t i = 0; i < PlayerCount(); ++i) {
        // Built twice, so that the second record holds the pad's input without keyboard and mouse.
        InputState pad, padOnly;
        BuildInputState(pad, i, false);
        BuildInputState(padOnly, i, true);
        Merge(all, pad);
        Merge(allPad, padOnly);
        InputPlayer& player = m_players[size_t(i)];
        player.state.current = pad;
        player.state.gamepadOnly = padOnly;
        player.state.Update(dt);
    }
    m_merged.current = all;
    m_merged.gamepadOnly = allPad;
    m_merged.Update(dt);
}

void InputManager::GetPadState(InputState& pad, int32_t player) {
    pad.Reset();
    const InputPlayer* p = Player(player);
    if (!p)
        return;
    // The test is for non-zero, so Block and Unblock calls must be paired. A blocked player reads
    // as a disconnected pad with no input.
    if (p->blockCount != 0) {
        pad.connected = 0;
        return;
    }
    BuildInputState(pad, player, false);
}

void InputManager::GetPadStateIgnoringBlock(InputState& pad, int32_t player) {
    pad.Reset();
    if (Player(player) != nullptr)
        BuildInputState(pad, player, false);
}

// An active index of -1 means nobody is chosen, and the merged state of all players answers.
const ControllerState& InputManager::GetActiveControllerState() const {
    if (m_activePlayer == -1)
        return m_merged;
    if (m_activePlayer >= 0 && m_activePlayer < int32_t(m_players.size()))
        return m_players[size_t(m_activePlayer)].state;
    return m_empty;
}

// With several players holding the button, the lowest index wins; -1 means none.
int32_t InputManager::FindPlayerHolding(int32_t button) const {
    if (button < 0 || button >= kButtonCount)
        return -1;
    for (size_t i = 0; i < m_players.size(); ++i)
        if (m_players[i].state.held[button])
            return int32_t(i);
    return -1;
}

void InputManager::SetActivePad(int32_t player) {
    // The block count of the active slot moves with it.
    InputPlayer* next = Player(player);
    if (!next)
        return;
    // No active player counts as slot 0. If slot 0 has a block count of 2 and player 1 becomes
    // active, player 1 takes the 2 and slot 0 gets player 1's old count.
    const int32_t old = m_activePlayer < 0 ? 0 : m_activePlayer;
    m_activePlayer = player;
    InputPlayer* previous = Player(old);
    if (old != player && previous)
        std::swap(previous->blockCount, next->blockCount);
}

// Undoes the move by swapping the active slot's block count back with slot 0.
void InputManager::ClearActivePad() {
    const int32_t old = m_activePlayer < 0 ? 0 : m_activePlayer;
    m_activePlayer = -1;
    InputPlayer* first = Player(0);
    InputPlayer* previous = Player(old);
    if (old != 0 && first && previous)
        std::swap(first->blockCount, previous->blockCount);
}

bool InputManager::Block(int32_t player) {
    InputPlayer* p = Player(player);
    if (!p)
        return false;
    ++p->blockCount;
    return true;
}

bool InputManager::Unblock(int32_t player) {
    InputPlayer* p = Player(player);
    if (!p)
        return false;
    --p->blockCount;
    return true;
}

bool InputManager::SetRumble(int32_t pad, float low, float high, float duration, float priority) {
    Gamepad* p = m_devices.GetGamepad(pad);
    if (!p || !m_rumbleEnabled)
        return false;
    // An equal priority replaces the running rumble; a lower one is dropped, though the current
    // rumble is still applied below.
    if (priority >= p->rumblePriority) {
        p->rumbleLow = low;
        p->rumbleHigh = high;
        p->rumbleTimeLeft = duration;
        p->rumblePriority = priority;
    }
    return p->ApplyRumble();
}

bool InputManager::SetRumblePaused(int32_t pad, bool paused) {
    Gamepad* p = m_devices.GetGamepad(pad);
    if (!p)
        return false;
    p->rumblePaused = paused;
    p->ApplyRumble();
    return true;
}

// Also lifts the pause on each pad. The result is the number of pads, including those whose rumble
// keeps running.
int32_t InputManager::StopRumble() {
    const int32_t count = m_devices.GetDeviceCount(InputDeviceType::kGamepad);
    for (int32_t i = 0; i < count; ++i) {
        Gamepad* p = m_devices.GetGamepad(i);
        p->rumblePaused = false;
        p->ApplyRumble();
        // Rumbles above the ordinary priority keep running.
        if (p->rumblePriority <= 1.0f) {
            // The priority goes back to 1, not 0, so a later request at 0.5 is refused while one
            // at 1 is taken.
            p->rumbleLow = p->rumbleHigh = 0.0f;
            p->rumbleTimeLeft = 0.0f;
            p->rumblePriority = 1.0f;
        }
        p->ApplyRumble();
    }
    return count;
}

}  // namespace Yx
