#include "effects/effect_manager.h"

namespace Yx {

namespace {

EffectManager* g_effects = nullptr;

}  // namespace

EffectManager::EffectManager() {
    if (g_effects == nullptr)
        g_effects = this;
}

EffectManager::~EffectManager() {
    if (g_effects == this)
        g_effects = nullptr;
}

EffectManager* EffectManager::Get() { return g_effects; }

}  // namespace Yx
