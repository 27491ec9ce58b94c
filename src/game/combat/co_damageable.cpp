// CoDamageable: registration and keys, life cycle, the per-tick work, the
// queries and healing. The hit and the death are in co_damageable_impact.cpp.
#include "game/combat/co_damageable.h"

#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "core/trace.h"
#include "dialogue/co_voice.h"
#include "dialogue/strings/string_table_manager.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/damageable_listener.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/render_residency.h"
#include "sim/sim_world.h"
#include "ui/oxil_hud.h"
#include "world/level/level.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoDamageableBase, Component)
YX_RTTI_DEFINE(CoDamageable, CoDamageableBase)

namespace {

constexpr const char* kRecordName = "CoDamageable";
constexpr float kLowHealthFraction = 0.25f;
// Above this health fraction the health icon never pulses.
constexpr float kHealthyFraction = 0.9f;
// Ticks of the icon's pulse.
constexpr int32_t kPulseTicks = 6;

bool IsFinite(float value) { return std::isfinite(value); }

// A non-finite value for an accessor key: refused with one log line.
bool AcceptFinite(float value, const char* key) {
    // Attributes with a setter do not pass through FiniteAttribute, so their setters call this
    // before they change anything.
    if (IsFinite(value))
        return true;
    finite_detail::ReportRefused(kRecordName, key);
    return false;
}

}  // namespace

CoDamageableBase* CoDamageableBase::Of(const Entity* entity) {
    // The cast is unchecked: it relies on this cache slot holding nothing but components derived
    // from CoDamageableBase.
    Component* component = entity != nullptr ? entity->GetCachedComponent(kEntityCache_DamageableBase) : nullptr;
    return static_cast<CoDamageableBase*>(component);
}

CoDamageable* CoDamageable::Of(const Entity* entity) {
    // The type is passed along because the slot may hold another kind of CoDamageableBase, for
    // which the cast to CoDamageable would be wrong.
    return entity != nullptr
               ? static_cast<CoDamageable*>(entity->GetCachedComponent(kEntityCache_DamageableBase, StaticType()))
               : nullptr;
}

CoDamageable::CoDamageable()
    : gibEntities(kMEMTAG_Gameplay), m_listeners(kMEMTAG_Gameplay), m_healListeners(kMEMTAG_Gameplay) {}

CoDamageable::~CoDamageable() = default;

// ---- Keys.

const AttributeList& CoDamageable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoDamageable, CoDamageableBase>([](AttributeDeclarer<CoDamageable>& d) {
        using C = CoDamageable;
        // These helpers tie a key to its member and default. Numbers, vectors and ranges go
        // through FiniteAttribute; flags need no such check and are plain members.
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kRecordName))
                .SetDefault(Any::MakeFloat(value));
        };
        const auto vector = [&](const char* name, vec3 C::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(member), name, kRecordName))
                .SetDefault(Any::Make(vec3(0.0f, 0.0f, 0.0f)));
        };
        const auto flag = [&](const char* name, bool C::*member, bool value) -> Attribute& {
            return d.Member(name, member).SetDefault(Any::Make(value));
        };
        const auto range = [&](const char* name, Range<float> C::*member, float min, float max) -> Attribute& {
            return d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(member), name, kRecordName))
                .SetDefault(Any::Make(Range<float>{min, max}));
        };
        flag("IsDecoy", &C::isDecoy, false);
        flag("WeaponsHitRagdoll", &C::weaponsHitRagdoll, false);
        d.Member("DeathScrap", &C::deathScrap).SetDefault(Any::Make(uint32_t(0)));
        d.Member("DeathXP", &C::deathXP).SetDefault(Any::Make(uint32_t(0)));
        number("LootDropPercentage", &C::lootDropPercentage, 0.0f);
        d.Member("LootPrototype", &C::lootPrototype);
        vector("LootProtoVelocity", &C::lootProtoVelocity);
        vector("LootProtoAngularImpulse", &C::lootProtoAngularImpulse);
        number("CashDropPercentage", &C::cashDropPercentage, 0.0f);
        d.Member("CashPrototype", &C::cashPrototype);
        flag("AllowImpactSpawns", &C::allowImpactSpawns, false);
        flag("ShouldBeFiredAtBlind", &C::shouldBeFiredAtBlind, false)
            .SetDescription("Used by bosses to tell turrets to just shoot blindly.");
        flag("UsingArmorAccessory", &C::usingArmorAccessory, false);
        number("ArmorAccessoryHealth", &C::armorAccessoryHealth, 10.0f);
        number("ArmorAccessoryDamageModifier", &C::armorAccessoryDamageModifier, 1.0f);
        d.Member("ArmorDroppedStance", &C::armorDroppedStance);
        d.Member("ArmorDroppedDamageResponse", &C::armorDroppedDamageResponse);
        d.Member("ArmorDroppedSound", &C::armorDroppedSound);
        // The member is held in ticks while the key is in seconds, so it goes through the
        // converting pair of accessors.
        d.Accessor<float>(
             "NoFlinchDuration", [](const C& c) { return c.GetNoFlinchDuration(); },
             [](C& c, const float& seconds) { c.SetNoFlinchDuration(seconds); })
            .SetDefault(Any::MakeFloat(TicksToSeconds(-1)));
        flag("AnnotateEntity", &C::annotateEntity, false);
        flag("UseArrowAnnotation", &C::useArrowAnnotation, false);
        vector("AnnotationOffset", &C::annotationOffset);
        d.Member("DeathSplosionEffect", &C::deathSplosionEffect)
            .SetDescription("Effect to use when a deathsplosion is created.");
        d.Accessor<float>(
             "MaxHealth", [](const C& c) { return c.GetMaxHealth(); },
             [](C& c, const float& maximum) { c.SetMaxHealth(maximum); })
            .SetDefault(Any::MakeFloat(100.0f));
        number("CurrentHealth", &C::currentHealth, 100.0f);
        number("PerPlayerHealthScale", &C::perPlayerHealthScale, 0.0f);
        // Declared with a getter alone, so the key can be read but not set.
        d.Accessor<float>("DamageResistance", [](const C& c) {
             return c.GetDamageResistance();
         }).SetDefault(Any::MakeFloat(0.0f));
        d.Member("ArmorType", &C::armorType).SetDefault(Any::Make(kARMOR_Standard));
        d.FixedArray("DirectionalDamageMultipliers", &C::directionalDamageMultipliers, &typeid(Directions));
        d.Accessor<bool>(
             "Invulnerable", [](const C& c) { return c.IsInvulnerable(); },
             [](C& c, const bool& on) { c.SetInvulnerable(on); })
            .SetDefault(Any::Make(false))
            .SetDescription("Invulnerable entities do not respond at all to damage.");
        flag("InfiniteHealth", &C::infiniteHealth, false)
            .SetDescription("Entities with Infinite Health respond to damage, but never actually lose health.");
        flag("Immortal", &C::immortal, false)
            .SetDescription("Immortal entities can lose health, but never actually die.");
        flag("OffLimits", &C::offLimits, false).SetDescription("Should the AI not consider us targets.");
        flag("InvalidPlayerTarget", &C::invalidPlayerTarget, false).SetDescription("Should the player not target us?.");
        flag("AlwaysValidPlayerTarget", &C::alwaysValidPlayerTarget, false)
            .SetDescription("IF THIS IS SET, InvalidPlayerTarget FLAG WILL BE IGNORED");
        number("FlinchDistanceScale", &C::flinchDistanceScale, 1.0f)
            .SetDescription(
                "When set, flinch and stagger anims use their regular translation instead of the one "
                "provided by the attack.");
        flag("EnableRagdoll", &C::enableRagdoll, true);
        flag("EnableDerez", &C::enableDerez, true);
        flag("DerezSinkInToGround", &C::derezSinkInToGround, false);
        flag("ExplodeOnDeath", &C::explodeOnDeath, false);
        flag("DebrisLayerOnDeath", &C::debrisLayerOnDeath, true);
        flag("AllowImpactInteractionEnders", &C::allowImpactInteractionEnders, true)
            .SetDescription("Whether or not we allow impacts to end our interactions.");
        flag("AllowInteractionWhenStunned", &C::allowInteractionWhenStunned, false);
        number("VisibleDistance", &C::visibleDistance, -1.0f);
        d.Member("DamageResponses", &C::damageResponses);
        d.Member("DeathResponses", &C::deathResponses);
        d.Member("GibData", &C::gibData);
        d.Member("DeathEffect", &C::deathEffect);
        d.Member("DeathEffectLowGore", &C::deathEffectLowGore);
        d.Member("DeathSound", &C::deathSound);
        vector("DeathEffectOffset", &C::deathEffectOffset);
        d.Member("BodyFallEffects", &C::bodyFallEffects);
        vector("DeathImpulse", &C::deathImpulse);
        flag("LowGoreDismemberment", &C::lowGoreDismemberment, false);
        flag("HasDamageTexture", &C::hasDamageTexture, false);
        flag("AccessoriesShowDamage", &C::accessoriesShowDamage, false);
        range("DamageTextureDisplayRange", &C::damageTextureDisplayRange, 0.0f, 1.0f);
        range("DeadBodyLifetime", &C::deadBodyLifetime, 10.0f, 15.0f);
        d.Accessor<float>(
             "RegenRatePerSec", [](const C& c) { return c.GetRegenRatePerSec(); },
             [](C& c, const float& rate) { c.SetRegenRatePerSec(rate); })
            .SetDefault(Any::MakeFloat(0.0f));
        d.Accessor<float>(
             "RegenDelayFromDamage", [](const C& c) { return c.GetRegenDelayFromDamage(); },
             [](C& c, const float& seconds) { c.SetRegenDelayFromDamage(seconds); })
            .SetDefault(Any::MakeFloat(0.0f));
        d.Member("ImperviousToProto", &C::imperviousToProto)
            .SetDescription("The names of prototypes to which this entity is impervious");
        d.Member("ExclusivelyDamagedByProto", &C::exclusivelyDamagedByProto)
            .SetDescription("The names of prototypes to which this entity is only pervious to");
        flag("SnapToAttacker", &C::snapToAttacker, true);
        flag("SnapToAttackDirection", &C::snapToAttackDirection, false);
        vector("HardHeartOverride", &C::hardHeartOverride)
            .SetDescription(
                "Completely override the heart position to this offset - ignore the default heart "
                "position.");
        vector("HeartOverride", &C::heartOverride).SetDescription("Add this offset to the default heart position.");
        number("MaxDamageResponseTime", &C::maxDamageResponseTime, 3.402823466e38f);
        number("AutoNoInterruptDuration", &C::autoNoInterruptDuration, 0.0f);
        d.Member("InvulnerableEffect", &C::invulnerableEffect);
        d.Member("InvulnerableSound", &C::invulnerableSound);
        d.Member("UnlockId", &C::unlockId).SetDefault(Any::Make(kULE_None));
        number("MinDrowningDamageDepth", &C::minDrowningDamageDepth, 0.5f);
        number("MaxDrowningDamageDepth", &C::maxDrowningDamageDepth, 8.0f);
        d.Accessor<float>(
             "MaxDrowningDamageRate", [](const C& c) { return c.GetMaxDrowningDamageRate(); },
             [](C& c, const float& rate) { c.SetMaxDrowningDamageRate(rate); })
            .SetDefault(Any::MakeFloat(300.0f));
        number("AcceptGlobalEnemyHealthScale", &C::acceptGlobalEnemyHealthScale, 0.0f);
        flag("IgnoresPerimeterDestruct", &C::ignoresPerimeterDestruct, false);
        flag("GlobalDecoy", &C::globalDecoy, false);
    });
}

int32_t CoDamageable::SecondsToTicks(float seconds) {
    // NaN and the infinities become 0 ticks, as converting them to an integer is undefined.
    if (!IsFinite(seconds))
        return 0;
    // Worked out in double, which holds both 32-bit limits exactly; a float would round 2147483647
    // up. Values past a limit are pinned to it, because an out-of-range cast is undefined too.
    const double ticks = double(seconds) * kTicksPerSecond;
    if (ticks >= 2147483647.0)
        return INT32_MAX;
    if (ticks <= -2147483648.0)
        return INT32_MIN;
    // The cast drops the fraction towards zero: 2.5 ticks become 2, and -0.5 becomes 0.
    return int32_t(ticks);
}

float CoDamageable::TicksToSeconds(int32_t ticks) { return float(double(ticks) / kTicksPerSecond); }

void CoDamageable::SetMaxHealth(float maximum) {
    if (!AcceptFinite(maximum, "MaxHealth"))
        return;
    if (maximum < 0.0f) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoDamageable: a maximum health of %g is refused", double(maximum));
        return;
    }
    // The health fraction is kept: 50 of 100 becomes 100 when the maximum goes to 200. This needs
    // the old maximum, so it runs before the assignment below. From an old maximum of 0 there is
    // no fraction to keep, and the current health is just capped.
    if (m_maxHealth > 0.0f)
        currentHealth = currentHealth * maximum / m_maxHealth;
    else
        currentHealth = std::min(currentHealth, maximum);
    m_maxHealth = maximum;
}

float CoDamageable::GetNoFlinchDuration() const { return TicksToSeconds(m_noFlinchTicks); }

void CoDamageable::SetNoFlinchDuration(float seconds) {
    if (AcceptFinite(seconds, "NoFlinchDuration"))
        m_noFlinchTicks = SecondsToTicks(seconds);
}

void CoDamageable::SetInvulnerable(bool invulnerable) {
    // Requests are counted so that several sources can overlap: two on and one off leave the count
    // at 1. An off without a matching on is ignored, so the count does not go below zero through
    // here.
    if (invulnerable)
        ++invulnerableCount;
    else if (invulnerableCount > 0)
        --invulnerableCount;
}

void CoDamageable::SetRegenRatePerSec(float rate) {
    if (!AcceptFinite(rate, "RegenRatePerSec"))
        return;
    // A negative rate is accepted and drains health; see TickRegeneration, where it can kill.
    m_regenRatePerSec = rate;
    regenerating = rate != 0.0f;
}

float CoDamageable::GetRegenDelayFromDamage() const { return TicksToSeconds(m_regenDelayTicks); }

void CoDamageable::SetRegenDelayFromDamage(float seconds) {
    if (AcceptFinite(seconds, "RegenDelayFromDamage"))
        m_regenDelayTicks = SecondsToTicks(seconds);
}

void CoDamageable::SetMaxDrowningDamageRate(float rate) {
    if (!AcceptFinite(rate, "MaxDrowningDamageRate"))
        return;
    m_maxDrowningDamageRate = rate;
    // A rate of zero or less switches drowning off, and TickDrowning then returns early.
    drowningEnabled = rate > 0.0f;
}

// ---- Life cycle.

void CoDamageable::OnAdded() {
    // The set-up's occupied slots: the same on every peer for the whole game.
    const int32_t players = GetNumSessionPlayers();
    // Each player after the first adds a share of the base: 100 with a scale of 0.5 and three
    // players gives 100 + 100 * 0.5 * 2 = 200. The max keeps a count of zero players from lowering
    // the health.
    m_maxHealth += m_maxHealth * perPlayerHealthScale * float(std::max(0, players - 1));
    MissionRulesServices& mission = GetMissionRulesServices();
    // Applied on top of the player scaling: 200 with a mission scale of 0.5 and an acceptance of 1
    // becomes 300. The default acceptance of 0 leaves the maximum as it was.
    if (mission.IsMissionRules())
        m_maxHealth += mission.EnemyHealthScale() * acceptGlobalEnemyHealthScale * m_maxHealth;
    // The entity starts at full health; this replaces whatever the CurrentHealth key held.
    currentHealth = m_maxHealth;

    // Idle is made current before automatic selection is turned on at the end, so the machine has
    // a state to start from.
    StateMachine& machine = GetOrCreateStateMachine();
    State* idle = machine.AddState(Idle::StaticType());
    machine.AddState(Temp::StaticType());
    machine.SwitchTo(idle);

    HoldGibMeshes();
    UpdateDamageStates();
    machine.SetInterval(kReselectInterval);
    machine.SetTimer(0.0f);
    machine.SetAutoSelect(true);

    if (globalDecoy && mission.IsMissionRules())
        mission.AddGlobalDecoy(*GetEntity());

    // Resolved here, not at construction, so the factory needs no resources.
    if (deathResponses.IsEmpty()) {
        // The default is tried by name. If it does not resolve, the reference is emptied again, so
        // that later code sees no table and not a name without one.
        deathResponses.SetName(kDefaultDeathResponses);
        if (deathResponses.Value() == kRsNullRef) {
            Trace::Printf(TT_Gameplay, TL_Info, "CoDamageable: no damage response table \"%s\"",
                          kDefaultDeathResponses);
            deathResponses = DamageResponseTableRef();
        }
    }
}

// Until mesh sets tell their levels of detail, each is held at level 0 (a
// mesh set of several levels would be held at level 1).
void CoDamageable::HoldGibMeshes() {
    const CombatGameplay& gameplay = GetCombatGameplay();
    const uint32_t parts = gameplay.GibPartCount(gibData);
    for (uint32_t i = 0; i < parts; ++i) {
        GibDismembermentPart part;
        // A part that cannot be fetched is skipped; the others are still held.
        if (!gameplay.GetGibPart(gibData, i, part))
            continue;
        for (const RsRef<MeshSet>* mesh : {&part.meshSet, &part.damagedMeshSet, &part.stumpCapMeshSet}) {
            if (!mesh->IsValid())
                continue;
            // The mesh set and the level are recorded together, so that OnRemoved releases exactly
            // what was taken here, even if gibData has changed by then.
            const ResidentMesh held{mesh->Value(), 0};
            RenderResidency::AddLODRefs(held.level, held.meshSet);
            residentGibMeshes.PushBack(held);
        }
    }
}

void CoDamageable::OnRemoved() {
    // Gives back each reference taken by HoldGibMeshes. The list is emptied afterwards, so a
    // further call would not release them twice.
    for (const ResidentMesh& held : residentGibMeshes)
        RenderResidency::ReleaseLODRefs(held.level, held.meshSet);
    residentGibMeshes.Clear();
    // Gibs may have gone before their owner, so each reference is resolved and tested before
    // Destroy.
    for (uint32_t i = 0; i < gibEntities.Count(); ++i)
        if (Entity* gib = gibEntities.Resolve(i))
            gib->Destroy();
    gibEntities.Clear();
    // In slot order: the names' hashes, the same on every peer.
    for (auto& entry : attachedGibs)
        if (Entity* piece = entry.value.Get())
            piece->Destroy();
    attachedGibs.Clear();
    listenerGibs.Clear();
    EndDamageStateEffect();
}

void CoDamageable::OnSiblingAdded(Component& sibling) {
    if (sibling.IsA(CoRenderMesh::StaticType())) {
        // A negative index means that no damage-state mesh has been prepared yet. The first render
        // mesh to arrive starts at state 0, and later ones leave it alone.
        if (nextDamageStateMesh < 0 && GetCombatGameplay().GibDamageStateCount(gibData) > 0) {
            PrepareDamageStateMesh(0);
            nextDamageStateMesh = 0;
        }
    } else if (sibling.IsA(CoPhysicsRigidBody::StaticType())) {
        if (!gibData.IsEmpty()) {
            WriteSyncTraceNameLine(GetEntity()->GetWorld(),
                                   "Creating RigidBodyListener in CoDamageable::OnSiblingAdded", GetEntity()->CStr());
            // Set only for an entity with gib data; without it, neither the flag nor the trace
            // line is produced.
            hasRigidBodyListener = true;
        }
    } else if (sibling.IsA(CoPhysicsCharacter::StaticType())) {
        // TickDrowning asks for this, so an entity without character physics does not drown.
        hasCharacterPhysics = true;
    }
}

// The order and choice of fields are part of the result: peers have to hash the same values in the
// same sequence to agree. The icon's pulse is left out, being presentation.
void CoDamageable::HashSyncState(SyncStateHash& hash) const {
    hash.Float(currentHealth);
    hash.Float(m_maxHealth);
    hash.Bool(dead);
    hash.Int(invulnerableCount);
    hash.Float(armorAccessoryHealth);
    hash.Word(lastDamageTick);
    hash.Int(lastDamageType);
    hash.Float(damageFromLastAttacker);
    hash.Bool(noInterrupt);
}

// ---- The tick.

void CoDamageable::Tick(float dt) {
    if (!dead) {
        TickRegeneration(dt);
        // Asked again because a negative regeneration rate may have killed the entity a moment
        // ago, and a dead one must not drown as well.
        if (!dead)
            TickDrowning(dt);
        // Counts down to -1 and rests there: 1, 0, -1. A negative value thus means that no
        // countdown is running.
        if (noFlinchCountdown >= 0)
            --noFlinchCountdown;
        TickHealthIcon();
        // Strictly below a quarter: 24 of 100 asks for the line, 25 does not. The request is
        // repeated on each tick while health stays that low.
        if (currentHealth < m_maxHealth * kLowHealthFraction)
            if (auto* voice = GetEntity()->GetComponent<CoVoiceBase>())
                voice->PlayDialogType(Name::Intern("DT_LowHealthComplaint"));
    }
    // Outside the test for death, so the effect is still updated on a dead entity.
    UpdateDamageStateEffect();
}

void CoDamageable::TickRegeneration(float dt) {
    const EntityWorld* world = GetEntity()->GetWorld();
    if (!regenerating || world == nullptr)
        return;
    // The wait is the unsigned difference of the ticks, which a wrapped
    // tick count does not break.
    const uint32_t since = world->ElapsedTicks() - lastDamageTick;
    // The sign is tested before the cast, because a negative delay would turn into a huge unsigned
    // wait. A delay of zero or less means no wait.
    if (m_regenDelayTicks > 0 && since < uint32_t(m_regenDelayTicks))
        return;
    const float rate = m_regenRatePerSec * dt;
    if (rate > 0.0f) {
        // The multiplier applies to gains alone; a drain below runs at its plain rate. The gain
        // stops at the maximum.
        currentHealth = std::min(m_maxHealth, currentHealth + regenerationMultiplier * rate);
        UpdateDamageStates();
    } else if (rate < 0.0f) {
        // A drain may take the health to zero or under. The damage states are brought up to date
        // first, then the entity is killed with no attacker named.
        currentHealth += rate;
        UpdateDamageStates();
        if (currentHealth <= 0.0f)
            Kill(kDAMAGE_Ranged, nullptr);
    }
}

void CoDamageable::TickDrowning(float dt) {
    CoTransform* transform = GetEntity()->GetCoTransform();
    const Level* level = Level::Current();
    if (!drowningEnabled || !hasCharacterPhysics || transform == nullptr || level == nullptr)
        return;
    const float y = transform->GetAbsPosition().y;
    // Written as a negated less-than so that a NaN height also returns here. Being exactly at the
    // threshold depth does no harm.
    if (!(y < level->WaterHeight() - minDrowningDamageDepth))
        return;
    const float depth = DrowningFactor(y, level->WaterHeight());
    // The rate is per second, scaled by depth and by the tick's length: 300 * 0.5 * 0.1 is 15
    // points. It goes through Impact, not straight off currentHealth, so that drowning is handled
    // as a hit.
    Impact(DamageInfo(GetEntity(), nullptr, m_maxDrowningDamageRate * depth * dt, kDAMAGE_Drown, vec3(),
                      vec3(0.0f, 1.0f, 0.0f), vec3(), -1.0f, -1.0f, true));
}

float CoDamageable::DrowningFactor(float y, float waterLevel) const {
    // With water at 10 and depths of 0.5 and 8, harm starts below 9.5 and the span is 7.5. At a
    // height of 5.75 the factor is 3.75 / 7.5 = 0.5, and from 2 downwards it stays at 1.
    const float start = waterLevel - minDrowningDamageDepth;
    if (!(y < start))
        return 0.0f;
    const float span = maxDrowningDamageDepth - minDrowningDamageDepth;
    // Equal or reversed depths leave no span to divide by, so anything below the start takes the
    // full rate.
    return span > 0.0f ? std::min(1.0f, (start - y) / span) : 1.0f;
}

// Presentation only: nothing of the Game world reads the pulse.
void CoDamageable::TickHealthIcon() {
    if (!annotateEntity || GetRulesPlayerSeams().IsCameraOverridden())
        return;
    MissionRulesServices& mission = GetMissionRulesServices();
    OxilHud* hud = OxilHud::GetLocal();
    if (!mission.IsMissionRules() || !mission.AnnotationsEnabled() || hud == nullptr)
        return;
    bool healthy = false;
    // The icon alternates between a pulse and a rest, each lasting until the countdown falls below
    // zero. pulseFlag tells which of the two is running.
    if (--pulseCountdown < 0) {
        const float fraction = GetHealthFraction();
        if (pulseFlag) {
            // After a pulse comes a rest that shortens with health: a fraction of 0.5 sets the
            // countdown to 15, and 0.1 sets it to about 3, so a weaker entity pulses more often.
            pulseCountdown = FloatToInt32Saturating(fraction * 30.0f);
            pulseFlag = false;
        } else if (fraction > kHealthyFraction) {
            // A countdown of 0 makes the next tick look again, so pulsing can begin as soon as the
            // health drops.
            pulseCountdown = 0;
            healthy = true;
        } else {
            pulseCountdown = kPulseTicks;
            pulseFlag = true;
        }
    }
    if (useArrowAnnotation) {
        // The arrow carries neither the pulse nor a team name, so the rest is skipped.
        hud->Icons().AddIcon(GetEntity(), Name::Intern("tutorial_arrow"), " ", "default", WString(), annotationOffset,
                             nullptr);
        return;
    }
    WString info;
    OxilTeamInfo teamInfo;
    const StringTableManager* strings = StringTableManager::Get();
    // A negative line code means that the team has no name. In that case, or without a string
    // table, info stays empty and the icon is still added.
    if (strings != nullptr && GetCombatGameplay().GetOxilTeam(*GetEntity(), teamInfo) && teamInfo.nameLineCode >= 0)
        if (const char* text = strings->GetLineCodeText(teamInfo.nameLineCode))
            info.AppendUtf8(text);
    hud->Icons().AddIcon(GetEntity(), Name::Intern("Miniboss"), "", pulseFlag && !healthy ? "pulse" : "healthy", info,
                         annotationOffset, nullptr);
}

// ---- Queries.

bool CoDamageable::CanInteract() const {
    if (dead)
        return false;
    if (allowInteractionWhenStunned)
        return true;
    const StateMachine* machine = GetStateMachine();
    const State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    static const Name stun = Name::Intern("CoDamageable::Stun");
    // Walks from the state's own type up through its parents, so a state derived from the stun
    // state blocks interaction too. Types are compared by name, and no current state means no
    // stun.
    for (const RTTIType* type = state != nullptr ? &state->GetType() : nullptr; type != nullptr; type = type->Parent())
        if (type->GetName() == stun)
            return false;
    return true;
}

vec3 CoDamageable::GetHeartPosition() const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return vec3();
    const Transform& placement = transform->GetAbsTransform();
    // A zero vector means that no hard override is set. Otherwise it replaces the height and
    // heartOverride altogether, turned with the entity.
    if (hardHeartOverride != vec3(0.0f, 0.0f, 0.0f))
        return placement.position + quat::Rotate(hardHeartOverride, placement.rotation);
    const auto* physics = static_cast<const CoPhysics*>(GetEntity()->GetCachedComponent(kEntityCache_Physics));
    const float height = physics != nullptr ? physics->GetHeightExtent() : 0.0f;
    // The default heart lies three quarters up the body: a height of 2 puts it 1.5 above the
    // position. That lift runs along the world's y axis, while heartOverride turns with the
    // entity. Without physics the height counts as 0.
    return placement.position + vec3(0.0f, 0.75f * height, 0.0f) + quat::Rotate(heartOverride, placement.rotation);
}

bool CoDamageable::IsImperviousTo(const Name& prototypeName) const {
    // This list wins: a prototype named in both lists does no damage.
    if ((imperviousToProto.Find(prototypeName) >= 0))
        return true;
    // An empty exclusive list sets no limit; once it has an entry, each prototype not in it is
    // ignored.
    return !exclusivelyDamagedByProto.IsEmpty() && (exclusivelyDamagedByProto.Find(prototypeName) < 0);
}

bool CoDamageable::NeedsHealing() const {
    // A downed entity answers false however low its health is.
    if (GetEntity() != nullptr && GetRulesPlayerSeams().IsDowned(*GetEntity()))
        return false;
    return currentHealth < m_maxHealth;
}

// A maximum of zero gives 0 and avoids the division.
float CoDamageable::GetHealthFraction() const { return m_maxHealth > 0.0f ? currentHealth / m_maxHealth : 0.0f; }

double CoDamageable::TimeSinceLastDamage() const {
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    if (world == nullptr)
        return 0.0;
    // A tick is turned into time with the world's own step, or with the base step when the world
    // is no SimWorld. At 10 seconds, with a step of 0.1 and damage on tick 40, the answer is 10 -
    // 4 = 6.
    const auto* sim = dynamic_cast<const SimWorld*>(world);
    const double step = sim != nullptr ? double(sim->Step()) : double(SimWorld::kBaseStep);
    return world->ElapsedTime() - step * double(lastDamageTick);
}

// ---- Healing.

void CoDamageable::Heal(float amount, bool notify) {
    // Listeners are told the scaled amount, not what was gained: healing 20 at a factor of 1.5 on
    // 90 of 100 reports 30, though the health rises by 10.
    const float scaled = amount * healingModifier.factor;
    currentHealth = std::min(m_maxHealth, currentHealth + scaled);
    if (notify)
        for (uint32_t i = 0; i < m_healListeners.Count(); ++i)
            m_healListeners[i]->OnHealed(scaled, *GetEntity());
    UpdateDamageStates();
}

// ---- Listeners.

void CoDamageable::AddListener(DamageableListener* listener) {
    // A listener already in the list is not added again, so it is told once per hit. The list
    // holds bare pointers, so a listener has to remove itself before it is destroyed.
    if (listener != nullptr && (m_listeners.Find(listener) < 0))
        m_listeners.PushBack(listener);
}

void CoDamageable::RemoveListener(DamageableListener* listener) { m_listeners.Remove(listener); }

void CoDamageable::AddHealListener(HealListener* listener) {
    if (listener != nullptr && (m_healListeners.Find(listener) < 0))
        m_healListeners.PushBack(listener);
}

void CoDamageable::RemoveHealListener(HealListener* listener) { m_healListeners.Remove(listener); }

void CoDamageable::NotifyListeners(const ImpactResult& result) {
    // A listener may remove itself while it is told.
    for (uint32_t i = 0; i < m_listeners.Count(); ++i) {
        DamageableListener* listener = m_listeners[i];
        listener->OnDamaged(result, *GetEntity());
        // If another listener now stands at this index, the current one was removed and the index
        // steps back, so that the newcomer is not passed over. At index 0 the unsigned value wraps
        // and the loop's increment brings it back to 0. The old pointer is compared but not
        // followed, as its object may be gone.
        if (i < m_listeners.Count() && m_listeners[i] != listener)
            --i;
    }
}

}  // namespace Yx
