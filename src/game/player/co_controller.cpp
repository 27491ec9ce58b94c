#include "game/player/co_controller.h"

#include "game/combat/combat_gameplay.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoController, Component)
YX_RTTI_DEFINE_ABSTRACT(CoController::BaseState, State)
YX_RTTI_DEFINE(CoControllerAgent, CoController)
YX_RTTI_DEFINE(CoControllerPlayer, CoControllerAgent)

void CoControllerAgent::OnRemoved() { Detach(); }

void CoControllerAgent::Possess(Entity* entity) { m_possessed.Set(entity != nullptr ? entity : GetEntity()); }

void CoControllerAgent::Detach() {
    m_possessed.Reset();
    m_target.Reset();
    m_leader.Reset();
    m_detached = true;
}

CoControllerPlayer* CoControllerPlayer::Of(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoControllerPlayer>(entity->GetCachedComponent(kEntityCache_Controller))
                             : nullptr;
}

void CoControllerPlayer::SetInteractor(Entity* entity) {
    if (entity != nullptr && GetCombatGameplay().HasInteraction(*entity))
        m_interactor.Set(entity);
}

}  // namespace Yx
