// Hud: what the rest of the game reaches of the local player's HUD. The HUD
// registers itself while it exists; without one nothing is drawn.
//
// The operations the game rules call have the least behaviour here (nothing
// shown); the HUDs of the mission and the lobby override them.
#pragma once
#include <cstdint>

namespace Yx {

class Hud {
public:
    virtual ~Hud() = default;

    // The local player's HUD, null when none. Set answers the previous.
    static Hud* GetLocal();
    static Hud* SetLocal(Hud* hud);

    // Draws the HUD's overlay over the frame just built.
    virtual void DrawOverlay() = 0;

    // The message slot shows a line code with its argument text (flag: the
    // argument is itself a line code's name).
    virtual void SetFormattedLineCode(int32_t lineCode, const char* argument, bool flag) {}
    // Empties every line-code message slot.
    virtual void ClearLineCodeSlots() {}
    // A debug text on line for duration seconds.
    virtual void SetDebugTextLine(const char* text, int32_t line, float duration) {}
    // How many tutorial cards the HUD has shown.
    virtual uint32_t ShownCardCount() const { return 0; }
    // The chat-input display switch.
    virtual void SetChatInputShown(bool shown) {}
};

}  // namespace Yx
