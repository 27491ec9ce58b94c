// The commander's victory dialog: the mission kind's victory line on the
// commander's voice and, when asked, a random player's victory cutscene.
// The player and cutscene draws come from SimRandom, alike on every peer
// (the dialog runs from a Game-world script).
#include "core/matrix44.h"
#include "core/random_generator.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/co_voice.h"
#include "game/rules/game_settings.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

constexpr const char kDriverActor[] = "$Driver";

// A random player of rules whose entity resolves, drawn until one does;
// null without drawing when none does.
Entity* DrawVictoryPlayer(VantorRules& rules) {
    bool anyResolves = false;
    for (uint32_t i = 0; i < rules.PlayerCount() && !anyResolves; ++i)
        anyResolves = rules.GetPlayerEntity(int32_t(i)) != nullptr;
    if (!anyResolves)
        return nullptr;
    for (;;) {
        const uint32_t index = SimRandom().Next() % rules.PlayerCount();
        if (Entity* player = rules.GetPlayerEntity(int32_t(index)))
            return player;
    }
}

void PlayVictoryCutscene(VantorRules& rules) {
    Entity* player = DrawVictoryPlayer(rules);
    if (player == nullptr)
        return;
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    const RulesPlayerController* controller = seams.GetPlayerController(*player);
    if (controller == nullptr)
        return;
    Array<RsRefBase> cutscenes;
    controller->GetVictoryCutscenes(cutscenes);
    if (cutscenes.IsEmpty())
        return;
    const GameSettings* settings = rules.GetGameSettings();
    const int32_t override = settings != nullptr ? settings->victoryCutsceneOverride : -1;
    const uint32_t index = override >= 0 && uint32_t(override) < cutscenes.Count()
                               ? uint32_t(override)
                               : SimRandom().Next() % cutscenes.Count();
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* cutscene = manager != nullptr ? manager->CreateCutsceneRef(cutscenes[index]) : nullptr;
    if (cutscene == nullptr || !seams.EnterPhysStatic(*player))
        return;
    // The player's entity is its mech.
    if (GetPlayerMechSeams().HasMech(*player)) {
        if (CoTransform* transform = player->GetCoTransform()) {
            Matrix44 origin = Matrix44::FromQuat(transform->GetAbsOrientation());
            origin.SetRow(3, transform->GetAbsPosition(), 1.0f);
            cutscene->SetOrigin(origin);
        }
        cutscene->Instance().shutPlayerUp = true;
        cutscene->Instance().detachPlayer = false;
        cutscene->Instance().BindActor(Name::Intern(kDriverActor), GetMissionGameplaySeams().MechDriver(*player));
    }
    manager->PlayCutscene(*cutscene);
}

}  // namespace

void VantorRules::TriggerCommanderVictoryDialog(const RsRefBase& dialogSets, bool playCutscene) {
    const char* line = VictoryLineName(missionType);
    Entity* commander = m_commander.Get();
    CoVoice* voice = commander != nullptr ? commander->GetComponent<CoVoice>() : nullptr;
    if (line != nullptr && voice != nullptr) {
        // The voice's table first; the set comes from the given dialog sets
        // when the voice lacks it.
        const Name name = Name::Intern(line);
        if (voice->FindDialogSet(name) == nullptr && dialogSets.IsValid())
            voice->AddDialogSet(name, RsRef<DialogSets>(dialogSets.Value()));
        voice->PlayDialogSet(name);
    }
    if (playCutscene)
        PlayVictoryCutscene(*this);
}

}  // namespace Yx
