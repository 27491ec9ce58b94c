/*
 * Plays a cutscene with the component's own entity as an actor and then decides what becomes of
 * that entity. OnAdded locks the AI and the body, binds the actor, sets the origin, registers as a
 * listener and only then starts playback. The run ends either in OnCutsceneEvent, which frees the
 * AI and may destroy the entity, or in HandleMessage, which stops the cutscene when a surviving
 * kind of entity is killed. Both go through StopListening, with watched telling whether the
 * component is registered.
 */
#include "game/components/co_play_vignette.h"

#include "core/matrix44.h"
#include "core/trace.h"
#include "game/ai/co_controller_ai.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_self_destruct.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {

YX_RTTI_DEFINE(CoPlayVignette, Component)

const AttributeList& CoPlayVignette::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPlayVignette, Component>([](AttributeDeclarer<CoPlayVignette>& d) {
        using C = CoPlayVignette;
        d.Member("Vignette", &C::vignette);
        d.Member("ActorName", &C::actorName);
        d.Member("KillAfterComplete", &C::killAfterComplete)
            .SetDefault(Any::Make(true))
            .SetDescription("Set to false if you don't want the guy being destroyed after the cutscene finishes.");
        d.Member("VignetteIsWorldSpace", &C::vignetteIsWorldSpace)
            .SetDefault(Any::Make(false))
            .SetDescription("Set to true if the origin of the vignette should be 0,0,0.");
    });
}

CoPlayVignette::~CoPlayVignette() { StopListening(); }

void CoPlayVignette::StopListening() {
    // A null watched means not registered, so the destructor can call this again after the event
    // or a kill has already done so.
    if (watched == nullptr)
        return;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(*this);
    watched = nullptr;
}

void CoPlayVignette::OnAdded() {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    if (CoControllerAI* controller = CoControllerAI::Of(self))
        controller->SetDoNothing(true);
    if (auto* body = RTTICast<CoPhysicsRigidBody>(self->GetCachedComponent(kEntityCache_Physics)))
        body->SetFixed(true);
    CutsceneManager* manager = CutsceneManager::Get();
    m_cutscene = manager != nullptr ? manager->CreateCutsceneRef(vignette) : nullptr;
    if (m_cutscene == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoPlayVignette %s: the vignette cannot be made", self->CStr());
        return;
    }
    m_cutscene->Instance().BindActor(actorName, self);
    CoTransform* transform = self->GetCoTransform();
    if (!vignetteIsWorldSpace && transform != nullptr) {
        const Transform& placement = transform->GetAbsTransform();
        quat rotation = placement.rotation;
        // Normalised so that the matrix built from the rotation brings no scale into the
        // cutscene's origin.
        rotation.Normalize();
        Matrix44 origin = Matrix44::FromQuat(rotation);
        origin.SetTranslation(placement.position);
        m_cutscene->SetOrigin(origin);
    }
    watched = m_cutscene;
    // Registered before playback starts, so that an event raised during PlayCutscene is heard too.
    manager->AddListener(*this);
    manager->PlayCutscene(*m_cutscene);
}

void CoPlayVignette::OnCutsceneEvent(CutsceneRef&) {
    // The registration and the pointer are dropped first, before the code below can destroy the
    // entity.
    StopListening();
    m_cutscene = nullptr;
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    if (CoControllerAI* controller = CoControllerAI::Of(self))
        controller->SetDoNothing(false);
    if (!killAfterComplete)
        return;
    if (CoSelfDestruct* selfDestruct = CoSelfDestruct::Of(self)) {
        // The remains take the orientation the entity has at this moment, as the vignette left it.
        if (CoTransform* transform = self->GetCoTransform())
            selfDestruct->remainsOrientation = transform->GetAbsTransform().rotation;
        selfDestruct->overrideRemainsOrientation = true;
        selfDestruct->LightFuse(0.0f);
        selfDestruct->Explode();
        // The entity's end is left to the self-destruct; only an entity without that component is
        // destroyed directly.
        return;
    }
    self->Destroy();
}

void CoPlayVignette::HandleMessage(Message& message) {
    if (killAfterComplete || RTTICast<KilledMessage>(&message) == nullptr)
        return;
    if (CoDamageable* damageable = CoDamageable::Of(GetEntity()))
        damageable->PlayDeathEffect();
    // Must come before StopCutsceneAt: an event raised by the stop would otherwise reach
    // OnCutsceneEvent and release the AI of an entity that has just been killed.
    StopListening();
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || m_cutscene == nullptr)
        return;
    for (uint32_t i = 0; i < manager->CutsceneCount(); ++i) {
        // The manager stops cutscenes by index, so the index is found by comparing pointers. The
        // member is cleared before the stop, and the loop is left at once because the stop may
        // change the list it walks.
        if (manager->CutsceneAt(i) == m_cutscene) {
            m_cutscene = nullptr;
            manager->StopCutsceneAt(i, true);
            return;
        }
    }
}

}  // namespace Yx
