/*
 * Runs a pickup from its drop to its collection or fade-out. Tick does nothing but clear a flag
 * until alive is set; then scrap counts down its timers and looks for nearby players, while loot
 * shows an icon. Collect is reached by proximity or, with pickupOnDie, by the entity's death, and
 * m_collected makes the award happen once whichever comes first. Scrap that outlives its lifetime
 * is handed to a CoDerez. The countdowns are whole ticks and are hashed with the flags for
 * lock-step.
 */
#include "game/components/co_resource.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_manager.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_messages.h"
#include "game/components/co_derez.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "ui/oxil_hud.h"

namespace Yx {

YX_RTTI_DEFINE(CoResource, Component)

namespace {

// Converts to whole ticks; a time too long for an int32 saturates.
int32_t ResourceTicks(float seconds) { return FloatToInt32Saturating(seconds * CoResource::kTicksPerSecond); }

float RigidBodyLifetimeOf(const CoResource& resource) { return resource.GetRigidBodyLifetime(); }
void StoreRigidBodyLifetime(CoResource& resource, const float& seconds) {
    // A non-finite time counts as the default.
    resource.SetRigidBodyLifetime(std::isfinite(seconds) ? seconds : 5.0f);
}

// The player's statistic name plus amount (0 when absent or not a float).
void AddPlayerFloatStat(int32_t player, const char* name, float amount) {
    const Name key = Name::Intern(name);
    float current = 0.0f;
    if (const StatTable* table = PlayerStats(player))
        table->Get(key, current);
    SetPlayerStat(player, key, current + amount);
}

}  // namespace

const AttributeList& CoResource::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoResource, Component>([](AttributeDeclarer<CoResource>& d) {
        using C = CoResource;
        constexpr const char* kRecord = "CoResource";
        // Goes through accessors, not a plain member, because storing the seconds must also
        // recompute the tick countdown.
        d.Accessor<float>("RigidBodyLifetime", &RigidBodyLifetimeOf, &StoreRigidBodyLifetime)
            .SetDefault(Any::MakeFloat(5.0f));
        const auto seconds = [&](float C::*member, const char* name, float value) {
            d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kRecord)).SetDefault(Any::MakeFloat(value));
        };
        seconds(&C::resourceAmount, "ResourceAmount", 10.0f);
        seconds(&C::lifetime, "Lifetime", 30.0f);
        seconds(&C::derezLifetime, "DerezLifetime", 10.0f);
        seconds(&C::derezFadeTime, "DerezFadeTime", 15.0f);
        seconds(&C::pickupDistance, "PickupDistance", 3.0f);
        d.Member("PickupOnDie", &C::pickupOnDie).SetDefault(Any::Make(false));
        d.Member("Type", &C::type).SetDefault(Any::Make(kRT_Scrap));
        d.Member("Alive", &C::alive).SetDefault(Any::Make(false));
        d.Member("Effect", &C::effect);
        d.Member("PickupSound", &C::pickupSound);
    });
}

CoResource* CoResource::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoResource>() : nullptr;
}

// Sets the seconds and the countdown together. A call while the countdown is running starts it
// afresh.
void CoResource::SetRigidBodyLifetime(float seconds) {
    m_rigidBodyLifetime = seconds;
    m_bodyTicks = ResourceTicks(seconds);
}

void CoResource::HandleMessage(Message& message) {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    if (message.IsA(AccessoryDroppedMessage::StaticType())) {
        // The body's time starts at the drop, so a countdown already partly used is refilled.
        // Setting alive is what lets Tick begin counting.
        m_bodyTicks = ResourceTicks(m_rigidBodyLifetime);
        alive = true;
        // Holds back an existing CoDerez while the pickup can still be taken; HandToDerez clears
        // the flag when the lifetime is over.
        if (CoDerez* derez = CoDerez::Of(self))
            derez->beginDisabled = true;
    } else if (message.IsA(KilledMessage::StaticType()) && pickupOnDie) {
        // The killer is the collector. It may be null, in which case Award still runs but credits
        // no individual player.
        Collect(static_cast<KilledMessage&>(message).killer.Get());
    }
}

void CoResource::Collect(Entity* collector) {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    if (!m_collected) {
        // Set before Award, so a call that comes back in through a message or callback cannot pay
        // out twice.
        m_collected = true;
        Award(*self, collector);
    }
    // With pickupOnDie the entity is left alone here, since the death message finds it already
    // dying. Without it, Remove sends a KilledMessage, which HandleMessage ignores because the
    // flag is off.
    if (!pickupOnDie)
        Remove(*self);
}

void CoResource::Award(Entity& self, Entity* collector) {
    GameRules* rules = GameRules::Current();
    int32_t collectorIndex = -1;
    // Any failed lookup puts the index back to -1, the value that later skips the per-player
    // statistics. Mission totals and scrap shares do not depend on it.
    if (collector != nullptr && rules != nullptr && !rules->GetPlayerIndex(collectorIndex, collector))
        collectorIndex = -1;
    CoTransform* transform = self.GetCoTransform();
    const vec3 position = transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
    VantorRules* mission = GetVantorRules();
    if (type == kRT_Loot) {
        if (mission != nullptr)
            ++mission->victoryLootCount;
        if (collectorIndex >= 0) {
            const Name key = Name::Intern("LootCollected");
            // Stays 0 when the player has no table or the table has no such key, so the first loot
            // stores 1. Writing uses GrowPlayerStats, whose table may not have existed for the
            // read.
            uint32_t count = 0;
            if (const StatTable* table = PlayerStats(collectorIndex))
                table->Get(key, count);
            if (StatTable* table = GrowPlayerStats(collectorIndex))
                table->SetUInt(key, count + 1);
        }
        // The notice goes to the local player's HUD whoever collected the loot.
        Entity* local = rules != nullptr ? rules->GetLocalPlayerEntity() : nullptr;
        const auto* slave = local != nullptr ? local->GetComponent<CoControllerSlavePlayer>() : nullptr;
        if (OxilHud* hud = OxilHud::GetLocal(); hud != nullptr && slave != nullptr && slave->HudRecord() != nullptr)
            hud->ShowLootGet(0);
    } else if (type == kRT_Cash) {
        // A non-finite amount pays 0, so no NaN or infinity reaches the integer conversion.
        if (mission != nullptr)
            mission->AwardCash(std::isfinite(resourceAmount) ? FloatToInt32Saturating(resourceAmount) : 0);
        if (collectorIndex >= 0)
            AddPlayerFloatStat(collectorIndex, "CashCollected", resourceAmount);
    } else {
        // Every type other than loot and cash is paid out as scrap.
        AwardScrap(collectorIndex);
    }
    if (effect.IsValid())
        StartEffect(self, collector, position);
    if (AudioManager* audio = AudioManager::Get(); audio != nullptr && pickupSound.IsValid())
        audio->PlaySound3D(position, pickupSound);
}

void CoResource::AwardScrap(int32_t collectorIndex) {
    GameRules* rules = GameRules::Current();
    // A session without players still counts one, so that no share is
    // infinite.
    const float share = resourceAmount / float(std::max(GetNumSessionPlayers(), 1));
    if (rules != nullptr) {
        RulesPlayerSeams& seams = GetRulesPlayerSeams();
        // Players without a controller are passed over and their share is not spread among the
        // others.
        for (uint32_t i = 0; i < rules->PlayerCount(); ++i) {
            Entity* player = rules->GetPlayerEntity(int32_t(i));
            if (RulesPlayerController* controller = player != nullptr ? seams.GetPlayerController(*player) : nullptr)
                controller->AddScrap(share);
        }
    }
    // The collector's statistic grows by one share, not by the whole amount.
    if (collectorIndex >= 0)
        AddPlayerFloatStat(collectorIndex, "ScrapCollected", share);
}

// Starts the pickup effect along a slightly tilted upward direction and, when there is a
// collector, attaches it to that entity so that it follows.
void CoResource::StartEffect(Entity& self, Entity* collector, const vec3& position) {
    RandomGenerator& random = SimRandom();
    // Maps the scaled draw to an offset around zero: 0.75 becomes 0.3 - 0.2 = 0.1. Both draws come
    // before the early return below, so the simulation generator advances equally on a peer that
    // has no effect manager.
    const float a = float(random.Next()) * kRandomUnitScale * 0.4f - 0.2f;
    const float b = float(random.Next()) * kRandomUnitScale * 0.4f - 0.2f;
    vec3 direction(b, 1.0f, a);
    const float length = direction.Length();
    // The y part is 1, so the length is at least 1 and the division is by a sound value.
    if (length - 0.00001f >= 0.0f)
        direction = direction / length;
    const quat orientation = quat::LookRotation(direction, vec3(0.0f, 1.0f, 0.0f));
    EffectManager* manager = EffectManager::Get();
    const EntityWorld* world = self.GetWorld();
    if (manager == nullptr || world == nullptr)
        return;
    const EffectHandle handle =
        manager->CreateEffect(effect, position, 1.0f, orientation, int32_t(world->Index()), &self, -1, 1.0f, true);
    EffectInstance* instance = manager->Resolve(handle);
    if (instance == nullptr || collector == nullptr)
        return;
    vec3 offset(0.0f, 0.0f, 0.0f);
    CoTransform* at = collector->GetCoTransform();
    // Aims at the collector's heart, given relative to its transform. Without a CoDamageable or a
    // transform the offset stays zero and the effect sits at the entity's own position.
    if (const CoDamageable* damageable = CoDamageable::Of(collector); damageable != nullptr && at != nullptr)
        offset = damageable->GetHeartPosition() - at->GetAbsPosition();
    instance->AttachToEntity(collector->Handle(), offset);
}

// Announces the death with only the victim filled in, then ends the entity: through Kill when it
// has a CoDamageable, so that its damage handling runs, or else by destroying it directly.
void CoResource::Remove(Entity& self) {
    auto* killed = new KilledMessage();
    killed->victim.Set(&self);
    SendMessage(killed, &self);
    if (CoDamageable* damageable = CoDamageable::Of(&self))
        damageable->Kill(kDAMAGE_Ranged, nullptr);
    else
        self.Destroy();
}

// Passing true turns physics off by swapping the rigid body for a plain transform; false swaps it
// back. A call that asks for the present state does nothing.
void CoResource::SetPhysicsEnabled(bool disable) {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    CoTransform* transform = self->GetCoTransform();
    const bool hasBody = transform != nullptr && transform->IsA(CoPhysicsRigidBody::StaticType());
    if (disable && hasBody) {
        // The resource and the transform must be copied out before Destroy, because the component
        // that holds them is gone afterwards. The saved resource is what a later call with false
        // rebuilds the body from.
        m_savedBody = static_cast<CoPhysicsRigidBody*>(transform)->GetRigidBodyResource();
        const Transform noted = transform->GetAbsTransform();
        Component::Destroy(transform);
        if (CoTransform* plain = self->AddTransform())
            plain->SetAbsTransform(noted);
    } else if (!disable && !hasBody && transform != nullptr) {
        const Transform noted = transform->GetAbsTransform();
        Component::Destroy(transform);
        auto* body = new CoPhysicsRigidBody(m_savedBody, uint32_t(kLAYER_FastDebris));
        body->SetAbsTransform(noted);
        // A body the entity refuses still belongs to this code and has to be deleted here.
        if (!self->AddComponent(body))
            delete body;
    }
}

void CoResource::HandToDerez(Entity& self) {
    // A negative fade time counts as none.
    const float fade = std::max(derezFadeTime, 0.0f);
    // An existing component is reconfigured, so repeated calls from TickScrap after the lifetime
    // has run out do not pile up new ones.
    if (CoDerez* derez = CoDerez::Of(&self)) {
        derez->delay = derezLifetime;
        derez->duration = fade;
        derez->beginDisabled = false;
        return;
    }
    auto* derez = new CoDerez(fade);
    // Hands the new component's own checkStart back to Init, keeping the value its constructor
    // gave it.
    derez->Init(fade, false, derez->checkStart, derezLifetime);
    if (!self.AddComponent(derez))
        delete derez;
}

// Gives the pickup to the first player in index order who is within reach, which need not be the
// nearest.
void CoResource::CheckProximity(Entity& self) {
    GameRules* rules = GameRules::Current();
    CoTransform* transform = self.GetCoTransform();
    if (rules == nullptr || transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    const float reach = pickupDistance * pickupDistance;
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    for (uint32_t i = 0; i < rules->PlayerCount(); ++i) {
        Entity* player = rules->GetPlayerEntity(int32_t(i));
        CoTransform* at = player != nullptr ? player->GetCoTransform() : nullptr;
        if (at == nullptr || seams.GetPlayerController(*player) == nullptr)
            continue;
        // Squares are compared, so a pickup distance of 3 tests against 9, and a player at exactly
        // 3 is still out of reach.
        if ((at->GetAbsPosition() - position).LengthSquared() < reach) {
            Collect(player);
            // Collect may have removed this entity, so nothing more is read from it and no second
            // player is tried.
            return;
        }
    }
}

void CoResource::TickScrap(Entity& self, float dt) {
    // The left test stops the countdown at zero, so the body is dropped once, on the step from 1
    // to 0. A lifetime of zero ticks or less never triggers it.
    if (m_bodyTicks > 0 && --m_bodyTicks == 0)
        SetPhysicsEnabled(true);
    // A playing cutscene holds only the lifetime; the body and pickup countdowns go on.
    if (CutsceneManager* cutscenes = CutsceneManager::Get(); cutscenes == nullptr || !cutscenes->IsCutscenePlaying())
        lifetime -= dt;
    if (lifetime <= 0.0f)
        HandToDerez(self);
    // The check runs when the counter passes below zero, so an interval of 4 means one check every
    // five ticks: 3, 2, 1, 0, -1. This spares measuring every player's distance each tick.
    if (--m_pickupCountdown < 0) {
        m_pickupCountdown = m_pickupInterval;
        CheckProximity(self);
    }
}

// Asks for the icon anew on each tick that the mission allows annotations and no cutscene camera
// is active.
void CoResource::ShowLootIcon(Entity& self) {
    const VantorRules* mission = GetVantorRules();
    if (mission == nullptr || !mission->annotationsEnabled)
        return;
    if (CameraRegistry* cameras = CameraRegistry::Get(); cameras != nullptr && cameras->GetCutsceneCamera() != nullptr)
        return;
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->Icons().AddIcon(&self, Name(), "loot_drop", "default", WString(u" "), vec3(0.0f, 0.0f, 0.0f), nullptr);
}

void CoResource::Tick(float dt) {
    Entity* self = GetEntity();
    if (alive && self != nullptr && !self->IsDestroyed()) {
        if (type == kRT_Scrap)
            TickScrap(*self, dt);
        else if (type == kRT_Loot)
            ShowLootIcon(*self);
    }
    // Cleared even while the pickup is not alive, so the mark lasts no longer than one tick.
    pulledThisTick = false;
}

// Covers the values that decide when the pickup fades, loses its body or is collected. A new timer
// or flag of that kind belongs here too, or peers could differ in it without the hash showing it.
void CoResource::HashSyncState(SyncStateHash& hash) const {
    hash.Float(lifetime);
    hash.Bool(alive);
    hash.Bool(m_collected);
    hash.Int(m_pickupCountdown);
    hash.Int(m_bodyTicks);
}

}  // namespace Yx
