// The particle code's question to the rules: whether the current session
// saves checkpoints (a skydome emitter's radius depends on it).
#include "game/rules/game_rules.h"
#include "render/particles/particle_services.h"

namespace Yx {

namespace {
bool CurrentRulesSaveCheckpoints() {
    const GameRules* rules = GameRules::Current();
    return rules == nullptr || rules->IsCheckpointSavingEnabled();
}
[[maybe_unused]] const bool g_installed = (SetParticleCheckpointSavingQuery(&CurrentRulesSaveCheckpoints), true);
}  // namespace

}  // namespace Yx
