// Hud: what the application reaches of the local player's HUD. The HUD
// registers itself while it exists; without one nothing is drawn.
#pragma once

namespace Yx {

class Hud {
public:
    virtual ~Hud() = default;

    // The local player's HUD, null when none. Set answers the previous.
    static Hud* GetLocal();
    static Hud* SetLocal(Hud* hud);

    // Draws the HUD's overlay over the frame just built.
    virtual void DrawOverlay() = 0;
};

}  // namespace Yx
