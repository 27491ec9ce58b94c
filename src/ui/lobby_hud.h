// LobbyHud: what the rest of the game reaches of the local player's lobby
// HUD (its mech bay's item slots). The HUD registers itself while it exists;
// without one nothing is answered.
#pragma once
#include <cstdint>

namespace Yx {

class LobbyHud {
public:
    virtual ~LobbyHud() = default;

    // The local player's lobby HUD, null when none. Set answers the previous.
    static LobbyHud* GetLocal();
    static LobbyHud* SetLocal(LobbyHud* hud);

    virtual int32_t GetItemSlotSize(int32_t slot) const = 0;
    virtual bool IsSlotValid(int32_t slot) const = 0;
    virtual int32_t GetKeySlot(int32_t slot) const = 0;
    virtual void SetCurrentSlot(int32_t slot, bool flag) = 0;
};

}  // namespace Yx
