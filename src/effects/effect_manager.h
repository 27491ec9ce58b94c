// EffectManager: the effects played in the worlds. So far it only exists,
// so that start-up, the frame and shut-down have it in their place; the
// effects system fills it in.
//
// Ownership: the application creates the one manager and deletes it at
// shut-down. Main thread only.
#pragma once

namespace Yx {

class EffectManager {
public:
    EffectManager();
    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    static EffectManager* Get();
};

}  // namespace Yx
