// GameRules: the ambient vignettes of a level and its mission: cutscenes
// picked and placed at the level's locators when the game starts.
//
// Every pick comes from a generator of its own seeded with the set-up's
// random start value, so all peers pick alike; the cutscenes are
// presentation and the simulation's generator is never drawn.
#include <algorithm>
#include <cstdint>

#include "core/matrix44.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "game/rules/game_rules.h"
#include "net/rules_level_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

// The cutscene's origin at a locator: its absolute rotation, renormalised
// with w held within [-1, 1], and its position.
Matrix44 OriginAt(CoTransform& transform) {
    quat rotation = transform.GetAbsOrientation();
    rotation.Normalize();
    rotation.w = std::clamp(rotation.w, -1.0f, 1.0f);
    Matrix44 origin = Matrix44::FromQuat(rotation);
    origin.SetRow(3, transform.GetAbsPosition(), 1.0f);
    return origin;
}

// Plays one level's or mission's vignette sets.
void PlaySets(const Array<RulesVignetteSet>& sets, uint32_t seed) {
    RandomGenerator random(seed != 0 ? seed : 1u);
    CutsceneManager* cutscenes = CutsceneManager::Get();
    SimulationManager* simulation = SimulationManager::Get();
    for (const RulesVignetteSet& set : sets) {
        Array<uint32_t> picks;
        for (const RulesVignette& vignette : set.vignettes) {
            const uint32_t count = vignette.cutscenes.Count();
            if (count == 0) {
                // Nothing to pick from: drawing a number would divide by 0.
                Trace::Printf(TT_Gameplay, TL_Warning, "Ambient vignettes: a vignette without instances is skipped");
                continue;
            }
            uint32_t plays = vignette.minToPlay;
            if (vignette.maxToPlay > vignette.minToPlay) {
                const uint32_t span = vignette.maxToPlay - vignette.minToPlay;
                const uint32_t draw = random.Next();
                plays += span == UINT32_MAX ? draw : draw % (span + 1);
            }
            for (uint32_t i = 0; i < plays; ++i)
                picks.PushBack(vignette.cutscenes[random.Next() % count]);
        }
        Array<Name> locators = set.locators;
        for (const uint32_t pick : picks) {
            const RsRefBase cutscene(pick);
            if (!cutscene.IsValid() || cutscenes == nullptr)
                continue;
            CutsceneRef* instance = cutscenes->CreateCutsceneRef(cutscene);
            if (instance == nullptr)
                continue;
            if (!locators.IsEmpty()) {
                const uint32_t k = random.Next() % locators.Count();
                Entity* locator = simulation != nullptr ? simulation->FindEntity(locators[k]) : nullptr;
                if (CoTransform* transform = locator != nullptr ? locator->GetCoTransform() : nullptr)
                    instance->SetOrigin(OriginAt(*transform));
                locators.RemoveAtSwap(k);
            }
            cutscenes->PlayCutscene(*instance);
        }
    }
}

}  // namespace

void GameRules::PlayAmbientVignettes(const SetupData& setup) {
    const RulesLevelList& levels = GetRulesLevelList();
    RulesLevelInfo level;
    if (setup.Game().mapID == 0 || !levels.FindLevel(uint32_t(setup.Game().mapID), level))
        return;
    Array<RulesVignetteSet> sets;
    if (levels.GetVignettes(level.levelId, 0, sets))
        PlaySets(sets, setup.Game().userValue);
    RulesMissionInfo mission;
    sets.Clear();
    if (setup.Game().missionID >= 0 && levels.FindMission(level.levelId, uint32_t(setup.Game().missionID), mission) &&
        levels.GetVignettes(level.levelId, mission.missionId, sets))
        PlaySets(sets, setup.Game().userValue);
}

}  // namespace Yx
