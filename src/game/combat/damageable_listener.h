// DamageableListener: what watches an entity's damage (mission
// notifications, the gas generator, the combo attack action) implements: it
// adds itself to the listener list of the watched damageable and removes
// itself when done. One notification per impact, after the damageable has
// applied it.
//
// Ownership: the damageable does not own its listeners. Main thread, inside
// the Game world's tick.
#pragma once

namespace Yx {

class Entity;
// What one impact did (the damage applied, whether it killed): the
// damageable's impact routine answers it.
struct ImpactResult;

class DamageableListener {
public:
    virtual ~DamageableListener() = default;
    // damaged: the entity whose damageable took the impact.
    virtual void OnDamaged(const ImpactResult& result, Entity& damaged) = 0;
};

}  // namespace Yx
