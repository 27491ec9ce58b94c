// CoOxilVideoMaterial: the game's video material. On damage every video it
// shows gives way, for ten ticks after the last hit, to the video named by
// DamagedVideoName; then the normal videos return (re-applied even when no
// damaged video could be opened). An entity without a render mesh takes
// damage without effect.
//
// Presentation only: the countdown and the remaps are never read by the
// Game world, its checksum or its trace. Threading: main thread, inside its
// world's tick; the damaged video's entry holds one use, given back by
// OnRemoved.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "render/scene/co_video_material.h"

namespace Yx {

class CoOxilVideoMaterial : public CoVideoMaterial {
    YX_RTTI_DECLARE(CoOxilVideoMaterial)
public:
    static const AttributeList& GetAttributeList();
    static constexpr int32_t kDamageTicks = 10;

    // The base's remaps, then the damaged video is acquired.
    void OnEntityCreated() override;
    // The base's release, then the damaged video's.
    void OnRemoved() override;
    // A DamageMessage (or derived) restarts the countdown and shows the
    // damaged video.
    void HandleMessage(Message& message) override;
    // Counts down; reaching 0 restores the normal videos.
    void Tick(float dt) override;

    int32_t DamageCountdown() const { return m_countdown; }
    const VideoEntry* DamagedEntry() const { return m_damaged; }

    // Attribute.
    Name damagedVideoName;

private:
    VideoEntry* m_damaged = nullptr;
    int32_t m_countdown = 0;  // ticks
};

}  // namespace Yx
