// The kinds that turn the target against others: the team change and the
// sentient attacker.
#include "audio/audio_manager.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "effects/effect_manager.h"
#include "game/buffs/buff_kind_attributes.h"
#include "game/buffs/buff_kinds.h"
#include "game/buffs/co_kill_counter.h"
#include "game/buffs/co_team.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_damageable.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/collision_layers.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(TeamChangeBuff, Buff)
YX_RTTI_DEFINE(SentientAttackerBuff, Buff)

namespace {

// Turns the attack interval from seconds into ticks, the unit in which cooldown is counted.
constexpr float kSentientTicksPerSecond = 30.0f;

// Entities without a kill counter are passed over silently, so a team change also works on them.
void SetKillCounting(Entity* entity, bool counting) {
    if (CoKillCounter* counter = CoKillCounter::Of(entity))
        counter->counting = counting;
}

// The pointer form of dynamic_cast yields null for a missing world as well as for one that is not
// a SimWorld.
EntityPartition* PartitionOfEntity(const Entity* entity) {
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    return sim != nullptr ? sim->GetEntityPartition() : nullptr;
}

}  // namespace

// ---- TeamChangeBuff.

const AttributeList& TeamChangeBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TeamChangeBuff, Buff>([](AttributeDeclarer<TeamChangeBuff>& d) {
        DeclareFiniteKey(d, "TimeToTrigger", &TeamChangeBuff::timeToTrigger, "TeamChangeBuff")
            .SetDescription("The duration of time that must pass for the effects to trigger.")
            .SetDefault(Any::MakeFloat(-1.0f));
        DeclareFiniteKey(d, "TeamFlipDuration", &TeamChangeBuff::teamFlipDuration, "TeamChangeBuff")
            .SetDescription("The duration of time that the enemy will stay on the other team.")
            .SetDefault(Any::MakeFloat(1.0f));
    });
}

// timeToTrigger is also the running countdown, so cloning an instance that has been ticking
// carries over the time left, not the authored delay. flipped and timeFlipped start afresh.
Buff* TeamChangeBuff::Clone() const {
    auto* copy = new TeamChangeBuff;
    CopyTemplateTo(*copy);
    copy->timeToTrigger = timeToTrigger;
    copy->teamFlipDuration = teamFlipDuration;
    return copy;
}

bool TeamChangeBuff::CanApply(Entity* target, Entity* instigator) {
    return CoTeam::Of(target) != nullptr && PassesFilters(target, *this, instigator, true);
}

void TeamChangeBuff::Flip() {
    Entity* entity = GetTarget();
    CoTeam* team = CoTeam::Of(entity);
    if (team == nullptr)
        return;
    // Player0 becomes Player1, and anything else becomes Player0, so a second flip restores either
    // of these two teams.
    team->SetTeam(team->GetTeam() == kTEAM_Player0 ? kTEAM_Player1 : kTEAM_Player0, true);
}

// Runs up to twice per activation. With a positive timeToTrigger the first call only returns; Tick
// counts the delay down and calls again once it reaches zero. With the default of -1 the flip
// happens at once.
void TeamChangeBuff::OnApplied() {
    if (timeToTrigger > 0.0f)
        return;
    Flip();
    flipped = true;
    SetKillCounting(GetTarget(), true);
    // The flip is timed by timeFlipped against teamFlipDuration, so the ordinary duration is
    // suspended until Tick hands control back.
    lastsForever = true;
    timeFlipped = 0.0f;
}

void TeamChangeBuff::Tick(float dt) {
    if (!flipped) {
        // With a delay of 1 s and ticks of 0.25 s, the fourth tick reaches 0 and flips the team.
        // Time on the other side is counted from the tick after.
        timeToTrigger -= dt;
        if (timeToTrigger <= 0.0f)
            OnApplied();
        return;
    }
    timeFlipped += dt;
    // The comparison is strict: with a flip duration of 1 s and ticks of 0.25 s, the fourth tick
    // gives exactly 1.0 and the fifth ends it.
    if (timeFlipped > teamFlipDuration) {
        // Marks the duration as used up and lifts the suspension, so the instance counts as
        // expired. The team is not flipped here but in OnRemoved.
        elapsed = duration;
        lastsForever = false;
        SetKillCounting(GetTarget(), false);
    }
}

// An instance removed during its delay never changed the team, so flipping it here would put the
// target on the wrong side.
void TeamChangeBuff::OnRemoved() {
    if (flipped)
        Flip();
}

// ---- SentientAttackerBuff.

const AttributeList& SentientAttackerBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SentientAttackerBuff, Buff>([](AttributeDeclarer<SentientAttackerBuff>& d) {
        using C = SentientAttackerBuff;
        constexpr const char* kName = "SentientAttackerBuff";
        d.Member("DamageType", &C::damageType)
            .SetDescription("When dealing damage, the type of damage to deal.")
            .SetDefault(Any::Make(kDAMAGE_Normal));
        DeclareFiniteKey(d, "DamageAmount", &C::damageAmount, kName)
            .SetDescription("How much damage to apply at first.")
            .SetDefault(Any::MakeFloat(10.0f));
        DeclareFiniteKey(d, "DamageInterval", &C::damageInterval, kName)
            .SetDescription("How often we can deal damage.")
            .SetDefault(Any::Make(Range<float>{0.5f, 2.0f}));
        DeclareFiniteKey(d, "DamageRadius", &C::damageRadius, kName)
            .SetDescription("Range of death dealin.")
            .SetDefault(Any::MakeFloat(10.0f));
        DeclareFiniteKey(d, "AttackOffset", &C::attackOffset, kName)
            .SetDescription("Offset from position of entity to fire attacks.")
            .SetDefault(Any::Make(vec3(0.0f, 0.0f, 0.0f)));
        d.Member("FireEffect", &C::fireEffect)
            .SetDescription("The effect played at the attack position when the weapon fires.");
        d.Member("FireSound", &C::fireSound).SetDescription("The sound that plays when the weapon fires.");
        d.Member("UseInstigator", &C::useInstigator);
        d.Member("PlayerFriendly", &C::playerFriendly);
    });
}

// Covers an instance destroyed while still active; after OnRemoved the query is already null and
// the delete does nothing.
SentientAttackerBuff::~SentientAttackerBuff() { ReleaseQuery(); }

// query is an owning raw pointer and must not be copied, or both instances would delete it.
// Cooldown and source also start afresh.
Buff* SentientAttackerBuff::Clone() const {
    auto* copy = new SentientAttackerBuff;
    CopyTemplateTo(*copy);
    copy->damageType = damageType;
    copy->damageAmount = damageAmount;
    copy->damageInterval = damageInterval;
    copy->damageRadius = damageRadius;
    copy->attackOffset = attackOffset;
    copy->fireEffect = fireEffect;
    copy->fireSound = fireSound;
    copy->useInstigator = useInstigator;
    copy->playerFriendly = playerFriendly;
    return copy;
}

void SentientAttackerBuff::ReleaseQuery() {
    delete query;
    query = nullptr;
}

// Builds the search that Tick repeats: damageable entities within damageRadius of the target, on
// behalf of Player0 if playerFriendly and of Player1 otherwise. Without a transform no query
// exists and Tick stays idle.
void SentientAttackerBuff::OnApplied() {
    Entity* entity = GetTarget();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    // Activation can happen again on the same instance, so an earlier query is released before its
    // pointer is overwritten.
    ReleaseQuery();
    query = new PartitionQuery(transform->GetAbsPosition(), kTCM_Opponent, damageRadius, entity->CStr(),
                               kQUERY_Damageable, playerFriendly ? kTEAM_Player0 : kTEAM_Player1);
    query->enabled = true;
    query->centreEntity.Set(entity);
    query->listener = this;
}

void SentientAttackerBuff::OnRemoved() {
    // The listener is detached first so that deleting the query cannot report back to this buff.
    if (query != nullptr)
        query->listener = nullptr;
    ReleaseQuery();
}

// The search can return the buff's own target, so it is excluded here, along with emplacements and
// entities marked off limits.
bool SentientAttackerBuff::IsValidVictim(Entity* victim) {
    if (victim == nullptr || victim == GetTarget())
        return false;
    const CoDamageable* damageable = CoDamageable::Of(victim);
    return damageable != nullptr && !damageable->offLimits && !IsEmplacement(*victim);
}

void SentientAttackerBuff::Tick(float) {
    Entity* entity = GetTarget();
    if (query == nullptr || entity == nullptr)
        return;
    // The search runs before the cooldown test, so the results stay current on every tick, not
    // only on those that attack.
    EntityPartition::FindEntitiesNear(*query, PartitionOfEntity(entity));
    if (cooldown > 0) {
        --cooldown;
        return;
    }
    const uint32_t count = query->results.Count();
    // Leaves before the draw: an empty result would mean a modulo by zero, and skipping it
    // consumes no random number.
    if (count == 0)
        return;
    // A draw of 7 with three results picks index 1. The draw is spent even if the victim is then
    // refused, and as no cooldown is set, the next tick tries again.
    Entity* victim = query->results.Peek(SimRandom().Next() % count);
    if (!IsValidVictim(victim))
        return;
    Attack(*victim);
    const float seconds = SimRandom().FloatInRange(damageInterval.min, damageInterval.max);
    // An interval of 0.5 s becomes 15 ticks: the next 15 only count down, and the 16th may attack.
    cooldown = FloatToInt32Saturating(seconds * kSentientTicksPerSecond);
}

// Relies on Tick having checked that the buff's target exists, as it is used here without a test.
void SentientAttackerBuff::Attack(Entity& victim) {
    CoDamageable* damageable = CoDamageable::Of(&victim);
    CoTransform* from = GetTarget()->GetCoTransform();
    CoTransform* at = victim.GetCoTransform();
    if (damageable == nullptr || from == nullptr || at == nullptr)
        return;
    const vec3 heart = damageable->GetHeartPosition();
    const vec3 position = at->GetAbsPosition();
    const vec3 attackPosition = from->GetAbsPosition() + attackOffset;
    // Points from the victim's heart back towards the attacker: from an attack position at the
    // origin and a heart at (3, 0, 4) it is (-0.6, 0, -0.8).
    const vec3 direction = (attackPosition - heart).SafeNormalize();
    const DamageInfo hit(source.Get(), useInstigator ? GetInstigator() : nullptr, damageAmount, damageType, heart,
                         direction, vec3(0.0f, 0.0f, 0.0f), -1.0f, -1.0f, true);
    damageable->Impact(hit);
    // Presentation: the fire effect and sound are never read back.
    const int32_t world = victim.GetWorld() != nullptr ? int32_t(victim.GetWorld()->Index()) : -1;
    const EffectHandle effect = SpawnEffect(GetTarget(), world, fireEffect, attackPosition, quat::FromToZ(direction));
    // The offset is the heart relative to the victim's origin, so the attachment point moves with
    // the victim.
    if (EffectInstance* instance = effect.Get())
        instance->AttachToEntity(victim.Handle(), heart - position);
    AudioManager* audio = AudioManager::Get();
    if (fireSound.IsValid() && audio != nullptr)
        audio->PlaySound3D(attackPosition, fireSound);
}

}  // namespace Yx
