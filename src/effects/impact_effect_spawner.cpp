// The effect half of the physics impact services: a body's impact plays
// its effect table's default entry (the impact knows no surface material)
// in the body's world. Installed at static initialisation.
#include "effects/data/effect_table.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "physics/components/impact_effects_data.h"
#include "physics/terrain/physical_material_type.h"

namespace Yx {

namespace {

void SpawnImpactEffect(const EffectTableRef& table, uint32_t world, const vec3& position, const quat& rotation) {
    const EffectTable* effects = table.Get();
    const EffectRef* entry = effects != nullptr ? effects->EffectOrDefault(kPMT_None) : nullptr;
    if (entry == nullptr || world >= uint32_t(EffectManager::kWorldCount))
        return;
    SpawnEffect(nullptr, int32_t(world), RsRef<Effect>(entry->Value()), position, rotation);
}

[[maybe_unused]] const bool g_impactEffectsInstalled = [] {
    ImpactEffectServices services = GetImpactEffectServices();
    services.spawnEffect = &SpawnImpactEffect;
    SetImpactEffectServices(services);
    return true;
}();

}  // namespace

}  // namespace Yx
