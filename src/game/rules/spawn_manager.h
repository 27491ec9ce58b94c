// SpawnManager: the mission's wave spawner, owned by the mission rules,
// which call it in each combat tick: UpdateMarkers, TickEvents, and while
// enabled Tick and CheckDefenseTargets. Declared here with its least
// behaviour (disabled, no waves, no events, intensity 0); the waves, the
// events and the defense watch come with the spawn package.
//
// Threading: main thread, inside the Game tick, alike on every peer.
#pragma once

namespace Yx {

class SpawnManager {
public:
    SpawnManager() = default;
    virtual ~SpawnManager() = default;
    SpawnManager(const SpawnManager&) = delete;
    SpawnManager& operator=(const SpawnManager&) = delete;

    // Tick and CheckDefenseTargets run only while set.
    bool enabled = false;

    virtual void UpdateMarkers() {}
    // dt: seconds.
    virtual void TickEvents(float dt) {}
    virtual void Tick(float dt) {}
    virtual void CheckDefenseTargets() {}
    // How intense the current wave is, 0 to 1 (0: no wave).
    virtual float GetIntensityRatio() const { return 0.0f; }
};

}  // namespace Yx
