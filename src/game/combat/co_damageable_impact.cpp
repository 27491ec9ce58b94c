// CoDamageable: the hit (Impact), the forced kill, the death (Die) and the
// kill statistics. Every step runs inside the Game tick on every peer; the
// only local effects are sounds, effects, the hit marker and the achievement
// progress, none of which is read back.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "dialogue/chatter_manager.h"
#include "dialogue/co_voice.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/emplacement_owner.h"
#include "game/combat/explosion.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/stat_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_chain.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "profile/game_profile.h"
#include "sim/sim_world.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// Turns a DamageInfo into lost health, a reaction and, at zero health, a death. Impact passes the
// hit through early exits, works out direction and applied damage, updates the attacker
// bookkeeping and health, then starts a living reaction or calls Die. Kill skips those exits and
// reaches Die with health forced to zero. Die reads the killer and source from lastAttacker and
// lastSource, so the attacker must be stored before it is called. Random draws come from GetRNG,
// so their number and order are part of the simulated result.
constexpr const char* kImpactTrace = "CoDamageable::Impact";
// Ticks within which repeated hits of one kind by one attacker send one
// DamageMessage.
constexpr uint32_t kDamageMessageGap = 15;
// The achievement whose progress a player's kill advances.
constexpr int32_t kKillAchievement = 15;
constexpr int32_t kFriendlyRelation = 1;
// Flattened hit directions shorter than this are not normalized, which avoids dividing by a length
// near zero.
constexpr float kMinHitDirection = 1.0e-5f;
// Compared with a squared length, so a vector counts as set from a length of about 0.0032.
constexpr float kMinLootVector = 1.0e-5f;
constexpr float kImpactGibImpulse = 0.15f;

uint32_t WorldTick(const Entity& entity) {
    const EntityWorld* world = entity.GetWorld();
    return world != nullptr ? world->ElapsedTicks() : 0;
}

// Accepts null, so callers can pass an entity handle's result without testing it first.
bool HasPlayerController(const Entity* entity) {
    return entity != nullptr && GetRulesPlayerSeams().GetPlayerController(*entity) != nullptr;
}

// The entity's player index in the current rules' players array, or -1.
int32_t PlayerIndexOf(const Entity* entity) {
    GameRules* rules = GameRules::Current();
    int32_t index = -1;
    if (rules == nullptr || entity == nullptr || !rules->GetPlayerIndex(index, entity))
        return -1;
    return index;
}

// type is named name or derives from a type so named.
bool TypeChainHas(const RTTIType* type, const Name& name) {
    for (; type != nullptr; type = type->Parent())
        if (type->GetName() == name)
            return true;
    return false;
}

// Reads the stat, adds one and writes it back. When GrowPlayerStats yields no table the count is
// dropped.
void AddPlayerCount(int32_t player, const char* stat) {
    StatTable* table = GrowPlayerStats(player);
    if (table == nullptr)
        return;
    const Name name = Name::Intern(stat);
    int32_t count = 0;
    table->Get(name, count);
    table->Set(name, count + 1);
}

void AddPlayerFloat(int32_t player, const char* stat, float amount) {
    StatTable* table = GrowPlayerStats(player);
    if (table == nullptr)
        return;
    const Name name = Name::Intern(stat);
    float value = 0.0f;
    table->Get(name, value);
    table->Set(name, value + amount);
}

// Local only: the achievement progress of the local player's kills.
void AdvanceKillAchievement(int32_t player) {
    // PlayerIndexOf reports an unknown player as -1. Without the range test that value could match
    // a local index that is also negative.
    if (player >= 0 && player == GetLocalPlayerIndex())
        if (OxilAchievementTracker* tracker = OxilAchievementTracker::Get())
            tracker->UpdateProgress(kKillAchievement, 1);
}

// Finds the component by its type's name. A name that is not registered is skipped, so a caller
// may list components that this program does not have.
void DestroyComponentNamed(Entity& entity, const char* typeName) {
    const RTTIType* type = TypeRegistry::FindByName(typeName);
    if (type != nullptr)
        Component::Destroy(entity.GetComponent(*type));
}

}  // namespace

// ---- The hit.

ImpactResult CoDamageable::Impact(const DamageInfo& hit) {
    Entity& self = *GetEntity();
    const EntityWorld* world = self.GetWorld();
    WriteSyncTraceLine(world, kImpactTrace);
    ImpactResult result(hit);
    Entity* attacker = result.attacker.Get();

    // A corpse takes no damage, so health, attacker bookkeeping and statistics stay as they were
    // at death. Listeners still hear of the hit.
    if (dead) {
        WriteSyncTraceLine(world, "CoDamageable::Impact - already dead, doing nothing");
        NotifyListeners(result);
        return result;
    }
    // Unlike the other early exits, this one returns without calling NotifyListeners, and it hands
    // back an amount of zero.
    if (hit.damageType == kDAMAGE_Fall && IsSkirmishMissionActive() && HasPlayerController(&self)) {
        WriteSyncTraceLine(world, "CoDamageable::Impact - Fall damage type - do nothing");
        result.amount = 0.0f;
        return result;
    }
    Entity* source = result.source.Get();
    // Needs a known attacker: a hit without one cannot be friendly and goes on.
    // kDAMAGE_FriendlyParry is exempt, so a parry between friends takes its normal course below.
    if (!hit.allowFriendlyFire && !IsFriendlyFireAllowed() && attacker != nullptr &&
        self.GetTeamRelation(*attacker) == kFriendlyRelation && hit.damageType != kDAMAGE_FriendlyParry) {
        ChatterManager* chatter = GetMissionRulesServices().Chatter();
        // The lines are meant for one player hitting another, so hitting oneself or an AI teammate
        // stays silent. The two calls take the pair in opposite order.
        if (chatter != nullptr && attacker != &self && HasPlayerController(&self) && HasPlayerController(attacker)) {
            chatter->OnFriendlyFire(attacker, &self, hit.chatterWeaponType);
            chatter->OnFriendlyFireHit(&self, attacker, hit.chatterWeaponType);
        }
        NotifyListeners(result);
        return result;
    }
    if (invulnerableCount > 0) {
        WriteSyncTraceLine(world, "CoDamageable::Impact - Invulnerable - do nothing");
        if (AudioManager* audio = AudioManager::Get(); audio != nullptr && !invulnerableSound.IsEmpty())
            audio->PlaySound3D(hit.position, invulnerableSound);
        if (EffectManager* effects = EffectManager::Get(); effects != nullptr && invulnerableEffect.IsValid())
            effects->CreateEffect(invulnerableEffect, hit.position, 1.0f, quat::FromToZ(hit.direction.SafeNormalize()),
                                  world != nullptr ? int32_t(world->Index()) : 0, nullptr, -1, 1.0f, true);
        NotifyListeners(result);
        return result;
    }
    const Name* sourceProto = source != nullptr ? &source->GetPrototypeName() : nullptr;
    // A hit without a source skips both lists. Otherwise a non-empty exclusivelyDamagedByProto
    // turns away sources outside it, and imperviousToProto turns away sources in it, even those
    // the first list admits.
    if (sourceProto != nullptr &&
        ((!exclusivelyDamagedByProto.IsEmpty() && !PrototypeChainHasAny(*sourceProto, exclusivelyDamagedByProto)) ||
         PrototypeChainHasAny(*sourceProto, imperviousToProto))) {
        WriteSyncTraceLine(world, "CoDamageable::Impact - Impervious - do nothing");
        NotifyListeners(result);
        return result;
    }

    // Directions.
    vec3 flat(hit.direction.x, 0.0f, hit.direction.z);
    const float length = flat.Length();
    // A hit straight down, direction (0, -1, 0), flattens to a zero vector and is left so.
    // Dividing it by its length would put NaN into the direction and the damage choice below.
    if (length >= kMinHitDirection)
        flat = flat / length;
    result.hitDirection = flat;
    vec3 forward(0.0f, 0.0f, 1.0f);
    vec3 side(-1.0f, 0.0f, 0.0f);
    vec3 reference = flat;
    if (CoTransform* transform = self.GetCoTransform()) {
        forward = transform->GetAbsZAxis();
        side = transform->GetAbsNegXAxis();
        const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&self);
        CoTransform* attackerTransform = attacker != nullptr ? attacker->GetCoTransform() : nullptr;
        // Here the reference points from the victim to the attacker instead of along the hit, so
        // Forward means that the attacker stands in front of the character.
        if (character != nullptr && character->capsuleForward && attackerTransform != nullptr) {
            reference = attackerTransform->GetAbsPosition() - transform->GetAbsPosition();
            reference.Normalize();
        }
    }
    const float f = vec3::Dot(reference, forward);
    const float s = vec3::Dot(reference, side);
    // The larger component names the primary direction and the other the secondary. With f 0.6 and
    // s -0.8 the primary is Left and the secondary Forward. A tie goes to the side axis, and a
    // zero reference gives Left and Backward.
    if (std::fabs(f) > std::fabs(s)) {
        result.primaryDirection = f > 0.0f ? kDIRECTION_Forward : kDIRECTION_Backward;
        result.secondaryDirection = s > 0.0f ? kDIRECTION_Right : kDIRECTION_Left;
    } else {
        result.primaryDirection = s > 0.0f ? kDIRECTION_Right : kDIRECTION_Left;
        result.secondaryDirection = f > 0.0f ? kDIRECTION_Forward : kDIRECTION_Backward;
    }

    // Amount.
    const float raw =
        (1.0f - GetDamageResistance()) * directionalDamageMultipliers[result.primaryDirection] * hit.amount;
    // With resistance 0.25, a directional multiplier of 2 and an amount of 40, raw is 0.75 * 2 *
    // 40 = 60. Worn armor with a modifier of 0.5 then lowers applied to 30. raw is kept because
    // the armor's own health is charged with it.
    float applied = raw;
    if (usingArmorAccessory && !armorDropped)
        applied *= armorAccessoryDamageModifier;
    result.damageApplied = applied;
    // Written as a negated comparison so that NaN leaves here too, before it can reach
    // currentHealth. Full resistance and a zero multiplier also end here, without replacing
    // lastAttacker.
    if (!(applied > 0.0f)) {
        WriteSyncTraceLine(world, "CoDamageable::Impact - Damage Amount is zero - do nothing");
        NotifyListeners(result);
        return result;
    }

    // Bookkeeping.
    const Entity* previousAttacker = lastAttacker.Get();
    // Saved before the fields are overwritten: the running total and the DamageMessage test below
    // both compare this hit with the previous one.
    const DamageTypes previousType = lastDamageType;
    const uint32_t tick = WorldTick(self);
    lastAttacker = result.attacker;
    lastSource = result.source;
    lastDamageTick = tick;
    lastDamageType = hit.damageType;
    // The total belongs to one attacker at a time. Hits of 10 and 5 from one attacker give 15, and
    // a following 8 from another starts again at 8.
    if (previousAttacker != attacker)
        damageFromLastAttacker = 0.0f;
    damageFromLastAttacker += applied;

    // The generator is drawn from when there is a part to throw and not otherwise. Changing these
    // conditions changes how many draws are made, and so the results of later ones.
    if (hit.damageType != kDAMAGE_Fall && hit.damageType != kDAMAGE_Drown && applied >= 1.0f) {
        const uint32_t parts = GetCombatGameplay().GibPartCount(gibData);
        if (parts > 0)
            SpawnImpactGib(GetRNG().Next() % parts, hit.impulse * kImpactGibImpulse);
    }

    // Infinite health skips the loss and the damage statistics. Armor wear, the reaction and the
    // DamageMessage still follow.
    if (!infiniteHealth) {
        currentHealth -= applied;
        const Component* controller = self.GetCachedComponent(kEntityCache_Controller);
        if (attacker != nullptr && controller != nullptr && HasPlayerController(attacker)) {
            const int32_t player = PlayerIndexOf(attacker);
            if (player >= 0)
                AddPlayerFloat(player, "DamageInflicted", applied);
        }
        // Local only: the local player's reticle mark.
        if (attacker != nullptr && attacker == GetLocalPlayerEntity() && self.GetTeamIndex() == kTEAM_Player1)
            if (OxilHud* hud = OxilHud::GetLocal())
                hud->ShowReticleDamage();
        if (HasPlayerController(&self)) {
            const int32_t player = PlayerIndexOf(&self);
            if (player >= 0)
                AddPlayerFloat(player, "DamageTaken", applied);
        }
    }
    // Armor wears down under explosions and heavy electricity alone, by the amount before its own
    // reduction: armor at 50 hit for a raw 60 ends at -10, which lets LoseArmor be entered.
    if (usingArmorAccessory && armorAccessoryHealth > 0.0f &&
        (hit.damageType == kDAMAGE_Explosion || hit.damageType == kDAMAGE_ElectricityHeavy))
        armorAccessoryHealth -= raw;
    // Must come before the damage states and the death test. Holding health at 1 or more keeps an
    // immortal entity on the reaction branch.
    if (immortal)
        currentHealth = std::max(currentHealth, 1.0f);
    UpdateDamageStates();

    if (currentHealth <= 0.0f) {
        // Read before Die, which sets dead and would turn this into false.
        result.killedByThisHit = !dead;
        Die(result);
    } else {
        OxilTeamInfo selfTeam;
        OxilTeamInfo attackerTeam;
        CombatGameplay& gameplay = GetCombatGameplay();
        if (attacker != nullptr && gameplay.GetOxilTeam(self, selfTeam) &&
            gameplay.GetOxilTeam(*attacker, attackerTeam))
            if (ChatterManager* chatter = GetMissionRulesServices().Chatter())
                chatter->QueuePairEvent(kCET_UnderAttack, &self, attacker, selfTeam.unitType);
        DamageReaction reaction = SelectDamageResponse(result);
        // The knockdown message and the reflex are sent when a response was really carried out. A
        // refused response leaves the hit without either.
        if (DoImpactResponse(reaction, result)) {
            if (attacker != nullptr && reaction.knocksDown)
                SendMessage(new KnockedSomeoneDownMessage(&self), attacker);
            if (!reaction.suppressesReflexes) {
                auto* reflex = new BeginImpactReflexMessage();
                if (reflex != nullptr) {
                    reflex->SetEntity(&self);
                    reflex->duration = applied;
                    reflex->firstFlag = reaction.knocksDown;
                    reflex->secondFlag = reaction.endsInteractions && allowImpactInteractionEnders;
                }
                SendMessage(reflex, &self);
            }
        }
    }

    // Example: after a message at tick 100, a like hit at tick 110 is skipped and one at tick 115
    // is sent. Skipped hits do not move lastDamageMessageTick, so steady fire still reports every
    // 15 ticks or so. A killing hit is never skipped because dead is set by now. Two hits without
    // an attacker count as the same attacker.
    const bool skip = !dead && attacker == previousAttacker && tick - lastDamageMessageTick < kDamageMessageGap &&
                      hit.damageType == previousType;
    if (!skip)
        lastDamageMessageTick = tick;
    if (IsSyncTraced(world)) {
        // The damage is traced as its bit pattern, 1.0 being 0x3F800000, so that traces of two
        // peers differ even when only the last bit does.
        const String bits = String::Format("0x%08X", std::bit_cast<uint32_t>(applied));
        WriteSyncTraceLine(world, "CoDamageable::Impact - conditional to check DamageMessage", skip ? "false" : "true",
                           bits.CStr());
    }
    if (!skip && applied > 0.0f)
        SendMessage(new DamageMessage(attacker, &self, &self, applied, hit.damageType, hit.direction, source), &self);

    NotifyListeners(result);
    return result;
}

// ---- The forced kill.

void CoDamageable::Kill(DamageTypes type, Entity* killer) {
    Entity* self = GetEntity();
    // Nothing is changed on a component or entity that is already destroyed.
    if (IsDestroyed() || self == nullptr || self->IsDestroyed())
        return;
    // Die takes the killer from this field and not from the hit built below, whose attacker is
    // null. A null killer gives a death without kill statistics or a killing blow.
    lastAttacker.Set(killer);
    currentHealth = 0.0f;
    blocking = false;
    // Both protections are removed along with the health, so a forced kill works on entities that
    // Impact could not bring to zero.
    infiniteHealth = false;
    immortal = false;
    UpdateDamageStates();
    const CoTransform* transform = self->GetCoTransform();
    const vec3 position = transform != nullptr ? const_cast<CoTransform*>(transform)->GetAbsPosition() : vec3();
    const DamageInfo hit(nullptr, nullptr, currentHealth, type, position, vec3(0.0f, 1.0f, 0.0f), vec3(), -1.0f, -1.0f,
                         false);
    ImpactResult result(hit);
    result.hitDirection = vec3();
    result.impactFlag = false;
    Die(result);
}

// ---- The death.

void CoDamageable::Die(ImpactResult& result) {
    // Makes a death happen once: rewards, drops and messages would otherwise be repeated by a
    // second kill.
    if (dead)
        return;
    Entity& self = *GetEntity();
    CoTransform* transform = self.GetCoTransform();
    if (transform != nullptr && !deathSound.IsEmpty())
        if (AudioManager* audio = AudioManager::Get())
            audio->PlaySound3D(transform->GetAbsPosition(), deathSound);
    // Set before rewards, messages and the explosion, so a hit or kill that these cause on the
    // same entity stops at the dead test.
    dead = true;

    Entity* killer = lastAttacker.Get();
    Entity* source = lastSource.Get();
    if (killer != nullptr)
        RecordKill(killer, source);
    if (deathScrap > 0)
        ShareScrap();
    // Called for each death, whatever the drop chances, because it draws from the generator even
    // when nothing is dropped.
    SpawnDeathDrops();
    if (deathXP > 0)
        GetMissionRulesServices().AwardExperience(deathXP);

    auto* killed = new KilledMessage();
    if (killed != nullptr) {
        killed->SetEntity(&self);
        killed->killer.Set(killer);
        killed->victim.Set(&self);
    }
    SendMessage(killed, &self);
    if (killer != nullptr) {
        SendMessage(new KillingBlowMessage(&self, killer->Handle(), self.Handle()), killer);
        if (auto* voice = killer->GetComponent<CoVoiceBase>())
            voice->PlayDialogType(Name::Intern("DT_KillingBlow"));
        OxilTeamInfo team;
        if (GetCombatGameplay().GetOxilTeam(self, team))
            if (ChatterManager* chatter = GetMissionRulesServices().Chatter())
                chatter->QueuePairEvent(kCET_Killed, killer, &self, team.unitType);
    }

    MissionRulesServices& mission = GetMissionRulesServices();
    if (mission.IsMissionRules() && countedByRules)
        mission.OnCountedEnemyDied(self);
    EndDamageStateEffect();

    // Goes off before the death response, which may destroy the body whose heart position is the
    // centre. Without a killer there is no explosion.
    if (deathExplosionArmed && killer != nullptr) {
        deathExplosion.effect.SetName(deathSplosionEffect.GetName());
        MakeExplosion(*killer, killer, GetHeartPosition(), deathExplosion, &self, 1.0f, nullptr);
    }

    DamageReaction reaction = SelectDamageResponse(result);
    // With no death response to carry out, the body is removed at once and neither lingers nor
    // fades.
    if (!DoImpactResponse(reaction, result)) {
        self.Destroy();
        return;
    }
    // A death state may have destroyed the body already (a total death
    // explosion): nothing is left to fade.
    if (self.IsDestroyed())
        return;
    // Takes away what would still steer the body. RecordKill identifies an AI victim by its
    // CoControllerAI, so this has to stay after it.
    for (const char* component : {"CoControllerAI", "CoObstacleAvoidance", "CoNavigation", "CoLocomotion"})
        DestroyComponentNamed(self, component);
    // The third time is the shortest lifetime capped at 2: a minimum of 5 passes 2, a minimum of
    // 1.2 passes 1.2.
    if (enableDerez)
        GetCombatGameplay().StartDeathDerez(self, deadBodyLifetime.min, deadBodyLifetime.max,
                                            std::min(deadBodyLifetime.min, 2.0f), derezSinkInToGround);
}

// The death scrap is the game session's to share out among its players
// (every player's share alike, as a float: nothing rounds on one peer).
void CoDamageable::ShareScrap() const { GetMissionRulesServices().ShareReward(deathScrap); }

void CoDamageable::SpawnDeathDrops() {
    Entity& self = *GetEntity();
    CoTransform* transform = self.GetCoTransform();
    EntityWorld* world = self.GetWorld();
    // Dividing by 2 to the 32nd gives a fraction below 1, so the percentages are fractions too: at
    // 0.25 a draw under 1073741824 drops loot, at 1 each draw does, and at 0 none does. The draw
    // comes before the prototype test, so entities without loot use up a number as well.
    const double lootDraw = double(GetRNG().Next()) / 4294967296.0;
    if (lootDraw < double(lootDropPercentage) && lootPrototype) {
        Entity* loot = Prototype::CreateEntity(GetHeartPosition(), lootPrototype.Get(), self.GetDomain(),
                                               Prototype::kCreate_AddToWorld, quat(), world);
        auto* physics =
            loot != nullptr ? static_cast<CoPhysics*>(loot->GetCachedComponent(kEntityCache_Physics)) : nullptr;
        if (physics != nullptr && transform != nullptr) {
            // The velocity is set in the body's own frame and turned with it, so loot flies the
            // same way relative to the body. The angular impulse below is applied unturned.
            if (lootProtoVelocity.LengthSquared() > kMinLootVector)
                physics->SetVelocity(quat::Rotate(lootProtoVelocity, transform->GetAbsOrientation()));
            if (lootProtoAngularImpulse.LengthSquared() > kMinLootVector)
                physics->AddAngularImpulse(lootProtoAngularImpulse);
        }
    }
    // The second draw, made whether or not loot dropped. Swapping the two would change both
    // outcomes for the same generator state.
    const double cashDraw = double(GetRNG().Next()) / 4294967296.0;
    if (cashDraw < double(cashDropPercentage) && cashPrototype && transform != nullptr)
        Prototype::CreateEntity(transform->GetAbsPosition(), cashPrototype.Get(), self.GetDomain(),
                                Prototype::kCreate_AddToWorld, quat(), world);
}

// ---- Kill statistics.

void CoDamageable::RecordKill(Entity* killer, Entity* source) {
    Entity& self = *GetEntity();
    static const Name kAIController = Name::Intern("CoControllerAI");
    const Component* controller = self.GetCachedComponent(kEntityCache_Controller);
    // Counts AI victims of another team. An entity without a team, one with no AI controller and a
    // teammate's kill leave the statistics alone.
    if (killer == nullptr || self.GetTeamIndex() < 0 || controller == nullptr ||
        !TypeChainHas(&controller->GetType(), kAIController) || killer->GetTeamIndex() == self.GetTeamIndex())
        return;
    OxilTeamInfo sourceTeam;
    const bool sourceHasTeam = source != nullptr && GetCombatGameplay().GetOxilTeam(*source, sourceTeam);
    if (HasPlayerController(killer)) {
        const int32_t player = PlayerIndexOf(killer);
        if (player < 0)
            return;
        // An emplacement kill gets its own count and is left out of both PlayerKills and the
        // weapon counts.
        if (sourceHasTeam && sourceTeam.weaponCategory == kWC_Emplacement) {
            AddPlayerCount(player, "EmplacementKills");
        } else {
            AddPlayerCount(player, "PlayerKills");
            RecordWeaponKill(player, source);
        }
        AdvanceKillAchievement(player);
        return;
    }
    GetCombatGameplay().NotifyKill(*killer, self);
    // Reached when the killer has no player controller. If it is an emplacement, its owner gets
    // the credit; an owner who is not a player has index -1, which the count and the achievement
    // both turn away.
    if (Entity* owner = GetEmplacementOwner(*killer)) {
        const int32_t player = PlayerIndexOf(owner);
        if (player >= 0)
            AddPlayerCount(player, "EmplacementKills");
        if (deathScrap > 0)
            ShareScrap();
        AdvanceKillAchievement(player);
    }
}

void CoDamageable::RecordWeaponKill(int32_t player, Entity* source) {
    OxilTeamInfo team;
    if (source == nullptr || !GetCombatGameplay().GetOxilTeam(*source, team))
        return;
    // Indexed by weaponCategory, so the order must follow the kWC_ values from kWC_MachineGun to
    // kWC_Broadcaster. The range test below keeps the null first entry and other categories out.
    static constexpr const char* kStats[] = {nullptr,
                                             "MachineGunKills",
                                             "ShotgunKills",
                                             "SniperRifleKills",
                                             "GrenadeLauncherKills",
                                             "ArtilleryCannonKills",
                                             "BroadcasterKills"};
    if (team.weaponCategory >= kWC_MachineGun && team.weaponCategory <= kWC_Broadcaster)
        AddPlayerCount(player, kStats[team.weaponCategory]);
}

}  // namespace Yx
