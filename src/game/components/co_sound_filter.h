// CoSoundFilter: a distance-driven audio filter placed in the level. While
// active, every tick hands the audio system its own position, the local
// player's position and FilterData; the audio bends the game's sound by how
// near the player is. Scripts switch it (game.SetSoundFilterActive).
//
// Peer-local by design: it runs on every peer for that peer's own local
// player, and its only effect is that peer's sound; nothing of the Game
// world reads what it hands over, and it writes no trace line. Threading:
// main thread, inside its world's tick.
#pragma once

#include "audio/data/sound_filter_data.h"
#include "object/entity/component.h"

namespace Yx {

class CoSoundFilter : public Component {
    YX_RTTI_DECLARE(CoSoundFilter)
public:
    static const AttributeList& GetAttributeList();

    static CoSoundFilter* Of(const Entity* entity);

    // Nothing while inactive or without a local player entity.
    void Tick(float dt) override;

    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }

    // Attribute.
    SoundFilterData filterData;

private:
    bool m_active = true;
};

}  // namespace Yx
