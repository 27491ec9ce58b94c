// Where the simulation's input streams read the local pad: the input manager
// installs itself here at start-up. Without one the local pad is neutral.
//
// Threading: install and call on the main thread.
#pragma once
#include <cstdint>

namespace Yx {

struct InputState;

class PadSource {
public:
    virtual ~PadSource() = default;
    // Fills pad with player's pad state (a neutral pad, valid flag cleared,
    // while the player is blocked; neutral when there is no such player).
    virtual void GetPadState(InputState& pad, int32_t player) = 0;
    // The active pad slot, -1 when none is chosen.
    virtual int32_t ActivePad() const = 0;
    // The pad as held even while the player is blocked: a debug control
    // reads it while the player's own controls see a neutral pad.
    virtual void GetPadStateIgnoringBlock(InputState& pad, int32_t player) { GetPadState(pad, player); }
    // Raise or lower player's block count; false when there is no such player.
    virtual bool BlockPad(int32_t player) { return false; }
    virtual bool UnblockPad(int32_t player) { return false; }
};

// Installs source (null: none) and answers the previous one.
PadSource* SetPadSource(PadSource* source);
PadSource* GetPadSource();

// The active slot, 0 when none is chosen or no source is installed.
int32_t LocalPadSlot();
// The pad of slot into pad, reset first; neutral without a source.
void ReadPad(InputState& pad, int32_t slot);
void ReadPadIgnoringBlock(InputState& pad, int32_t slot);
// False without a source or such a slot.
bool BlockPadSlot(int32_t slot);
bool UnblockPadSlot(int32_t slot);

}  // namespace Yx
