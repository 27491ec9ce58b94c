// CoKillCounter: counts the kills its entity makes while counting is on. A
// team-change buff switches counting on while it holds an enemy on the
// players' side and off when the enemy turns back; the count is kept across
// both switches. The damageable's kill bookkeeping registers the kills.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "object/entity/component.h"

namespace Yx {

class Entity;

class CoKillCounter : public Component {
    YX_RTTI_DECLARE(CoKillCounter)
public:
    // Declares no attributes of its own; its list is its parent's.
    static const AttributeList& GetAttributeList();
    static CoKillCounter* Of(const Entity* entity);

    // Counting on: the count grows by one and OnKillCounted runs; off:
    // nothing.
    virtual void RegisterKill();
    // Told after each counted kill; nothing here.
    virtual void OnKillCounted() {}

    void HashSyncState(SyncStateHash& hash) const override;

    int32_t count = 0;
    bool counting = false;
};

}  // namespace Yx
