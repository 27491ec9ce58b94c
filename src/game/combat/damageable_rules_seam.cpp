// The rules' damageable seam, answered through CoDamageable and installed
// at static initialisation.
#include "game/combat/co_damageable.h"
#include "game/rules/rules_combat_seams.h"

namespace Yx {

namespace {

// Holds no state: each call looks the component up again on the entity given. An entity without
// one reads as 0 or false and ignores writes, so a health of 0 alone does not prove that there is
// a damageable; HasDamageable does.
class DamageableForRules final : public RulesDamageable {
public:
    bool HasDamageable(const Entity& entity) const override { return CoDamageable::Of(&entity) != nullptr; }
    float GetHealth(const Entity& entity) const override {
        const CoDamageable* damageable = CoDamageable::Of(&entity);
        return damageable != nullptr ? damageable->currentHealth : 0.0f;
    }
    // Stores the value as given, without a clamp or an Impact call. The dead flag is a separate
    // field that this function does not touch, so ending an entity's life goes through Kill.
    void SetHealth(Entity& entity, float health) override {
        if (CoDamageable* damageable = CoDamageable::Of(&entity))
            damageable->currentHealth = health;
    }
    float GetMaxHealth(const Entity& entity) const override {
        const CoDamageable* damageable = CoDamageable::Of(&entity);
        return damageable != nullptr ? damageable->GetMaxHealth() : 0.0f;
    }
    // A count, not a flag. The setter replaces it instead of adding to it, so a caller adding its
    // own hold reads 1 and writes 2, and later takes only its own share off again.
    int32_t GetInvulnerableCount(const Entity& entity) const override {
        const CoDamageable* damageable = CoDamageable::Of(&entity);
        return damageable != nullptr ? damageable->invulnerableCount : 0;
    }
    void SetInvulnerableCount(Entity& entity, int32_t count) override {
        if (CoDamageable* damageable = CoDamageable::Of(&entity))
            damageable->invulnerableCount = count;
    }
    bool IsOffLimits(const Entity& entity) const override {
        const CoDamageable* damageable = CoDamageable::Of(&entity);
        return damageable != nullptr && damageable->offLimits;
    }
    void SetOffLimits(Entity& entity, bool offLimits) override {
        if (CoDamageable* damageable = CoDamageable::Of(&entity))
            damageable->offLimits = offLimits;
    }
    bool IsAnnotated(const Entity& entity) const override {
        const CoDamageable* damageable = CoDamageable::Of(&entity);
        return damageable != nullptr && damageable->annotateEntity;
    }
    void SetAnnotated(Entity& entity, bool annotated) override {
        if (CoDamageable* damageable = CoDamageable::Of(&entity))
            damageable->annotateEntity = annotated;
    }
    bool IsCountedByRules(const Entity& entity) const override {
        const CoDamageable* damageable = CoDamageable::Of(&entity);
        return damageable != nullptr && damageable->countedByRules;
    }
    void SetCountedByRules(Entity& entity, bool counted) override {
        if (CoDamageable* damageable = CoDamageable::Of(&entity))
            damageable->countedByRules = counted;
    }
    // Looks up CoDamageableBase, as Kill does, while the other members ask for CoDamageable. The
    // answer therefore does not depend on HasDamageable being true.
    bool IsDead(const Entity& entity) const override {
        const CoDamageableBase* damageable = CoDamageableBase::Of(&entity);
        return damageable != nullptr && damageable->dead;
    }
    void Kill(Entity& entity, int32_t damageType, Entity* killer) override {
        // The damage type arrives as a plain integer and is cast without a range check, so callers
        // must pass a DamageTypes value. The killer pointer is handed on as it came, null
        // included.
        if (CoDamageableBase* damageable = CoDamageableBase::Of(&entity))
            damageable->Kill(DamageTypes(damageType), killer);
    }
};

// Must stay above s_installed: objects in one source file are initialised in order of definition,
// so the seam is constructed before its address is handed out.
DamageableForRules g_damageableForRules;
// The lambda is called on the spot, which performs the installation during static initialisation;
// the stored pointer is only a vehicle for that call.
[[maybe_unused]] const RulesDamageable* const s_installed = [] {
    SetRulesDamageable(&g_damageableForRules);
    return &g_damageableForRules;
}();

}  // namespace

}  // namespace Yx
