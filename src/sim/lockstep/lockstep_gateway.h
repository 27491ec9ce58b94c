// What the input streams ask of the lock-step gateway, which routes every
// peer's input messages and applies the kinds that are not pads. The gateway
// installs itself as the current session's gateway while a networked game
// runs; null means the session has none.
//
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

class InputMessage;

class LockstepGateway {
public:
    virtual ~LockstepGateway() = default;
    // Every peer's input of the next tick has arrived.
    virtual bool IsTickReady() = 0;
    // Sends the local player's message for a later tick; takes ownership.
    virtual void SendInputMessage(InputMessage* message) = 0;
    // Applies the tick's command messages and appends its pad messages to
    // messages; the gateway keeps owning them.
    virtual void TakeTickInputs(Array<InputMessage*>& messages) = 0;
    // Applies the pending input-delay change due this tick (and steps the
    // start, as CountStartTick).
    virtual void AdjustInputDelay() = 0;
    // One tick of the game's start: a stream whose ticks the gateway does
    // not supply (the lobby's) calls it once per tick so that the game
    // still comes into play. The default does nothing.
    virtual void CountStartTick() {}
    // The local player's index in the lock-step session.
    virtual int32_t LocalPlayerIndex() const = 0;

    // Ticks of input delay still to add (positive) or remove (negative);
    // the streams' updates work it off one tick at a time.
    int32_t pendingDelayChange = 0;
};

// Installs gateway (null: none) and answers the previous one.
LockstepGateway* SetLockstepGateway(LockstepGateway* gateway);
LockstepGateway* GetLockstepGateway();

}  // namespace Yx
