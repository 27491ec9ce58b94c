/*
 * Keeps a buff on entities near its own entity for as long as they stay in range and the generator
 * is active. Tick runs a partition query whose listener is this component; OnPartitionEvent then
 * adds or removes buffs and keeps one m_affected entry per buffed entity. UpdateFade walks those
 * entries, drops dead ones and works out m_buffing, which the sound and the off-limits flag read.
 * The query is rebuilt whenever the radius, transform or team changes, and m_rebuilt makes the
 * next run reconcile the old entries with the new results. Fade comes before sound and life in a
 * tick because both use what it leaves behind.
 */
#include "game/components/co_buff_generator.h"

#include <algorithm>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "dialogue/co_voice.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_messages.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"
#include "render/scene/settings_override.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoBuffGenerator, Component)

namespace {

constexpr const char* kGeneratorRecord = "CoBuffGenerator";

// Null without an entity or when its world is not a SimWorld.
EntityPartition* GeneratorPartition(const Entity* entity) {
    auto* sim = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    return sim != nullptr ? sim->GetEntityPartition() : nullptr;
}

}  // namespace

const AttributeList& CoBuffGenerator::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoBuffGenerator, Component>([](AttributeDeclarer<CoBuffGenerator>& d) {
        using C = CoBuffGenerator;
        const auto number = [&](const char* name, float C::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kGeneratorRecord));
        };
        // An accessor and not a plain member because a new radius has to rebuild the query. A
        // value that is not finite is ignored and the old radius stays.
        d.Accessor<float>(
             "RadiusOfEffect", [](const C& c) { return c.m_radiusOfEffect; },
             [](C& c, const float& radius) {
                 if (std::isfinite(radius))
                     c.SetRadiusOfEffect(radius);
             })
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription(
                "Area of Effect for the entire attack, or for picking a single recipient within that area.");
        number("FadeDistance", &C::fadeDistance)
            .SetDefault(Any::MakeFloat(2.0f))
            .SetDescription("The range within which to fade in VFX.");
        // Goes through SetBuff so that a change at run time also swaps the buff on entities
        // already affected.
        d.Accessor<RsRef<Buff>>(
             "Buff", [](const C& c) { return c.m_buff; }, [](C& c, const RsRef<Buff>& buff) { c.SetBuff(buff); })
            .SetDescription("The default buff/debuff to use with this generator.");
        // Writes the flag directly, without SetActive. The query copies it into its enabled flag
        // when it is built.
        d.Member("StartActive", &C::active).SetDescription("Should the buffing begin toute suite.");
        d.Member("OnlyBuffWhenMovingFast", &C::onlyBuffWhenMovingFast)
            .SetDescription("Should we only apply buffs when the entity is moving fast?");
        d.Member("LimitedLife", &C::limitedLife)
            .SetDescription("If true, the buff will turn off forever after applying for LifeDuration amount of time.");
        number("LifeDuration", &C::lifeDuration)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription("The amount of time the buff generator will apply buffs before turning off for good.");
        d.Member("DestroyOnNoLife", &C::destroyOnNoLife)
            .SetDescription("If true, the entity will be destroyed when it runs out of life.");
        d.Member("BuffingDialog", &C::buffingDialog).SetDescription("Dialog to play while actively buffing");
        d.Member("BuffingSound", &C::buffingSound).SetDescription("Sound to play while actively buffing");
        d.Member("CollisionFilter", &C::collisionFilter).SetDefault(Any::Make(kQUERY_Damageable));
        d.Member("TeamFilter", &C::teamFilter).SetDefault(Any::Make(kTCM_NoTeam));
        d.Member("OffLimitsWhenBuffing", &C::offLimitsWhenBuffing)
            .SetDescription("Entity's CoDamageable is set to off limits when he's affecting something.");
    });
}

// The query is a raw owned pointer, so it has to be deleted here as well as on transform removal.
CoBuffGenerator::~CoBuffGenerator() { DeleteQuery(); }

CoBuffGenerator* CoBuffGenerator::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoBuffGenerator>() : nullptr;
}

// ---- Entries.

void CoBuffGenerator::ApplyTo(Entity& target) {
    // The buff in use is m_appliedBuff, not the configured m_buff. The two differ while there is
    // no transform.
    const Buff* templ = m_appliedBuff.IsValid() ? m_appliedBuff.Get() : nullptr;
    CoBuffAggregator* aggregator = CoBuffAggregator::Of(&target);
    if (templ == nullptr || aggregator == nullptr)
        return;
    const Buff::Handle handle = aggregator->AddBuff(*templ, GetEntity(), true);
    Buff* instance = handle.Get();
    // When no instance results, no entry is made, so the target counts neither as affected nor
    // toward the life cost.
    if (instance == nullptr)
        return;
    instance->SetScale(1.0f);
    instance->SetSecondaryScale(1.0f);
    AffectedEntity entry;
    // The entry keeps the instance's own target, and this is the entity that later lookups compare
    // against. The instance is held by handle because the buff can end before the entry does.
    entry.entity.Set(instance->GetTarget());
    entry.instance = handle;
    m_affected.PushBack(std::move(entry));
}

// The last entry moves into the freed slot. A loop that removes while walking must therefore look
// at the same index again, and the order of entries is not stable.
void CoBuffGenerator::RemoveEntry(uint32_t index) { m_affected.RemoveAtSwap(index); }

void CoBuffGenerator::SwitchOff() {
    active = false;
    if (m_query != nullptr) {
        m_query->enabled = false;
        // SetAppliedBuff buffs everyone in the results without checking active. Emptying them
        // means that a buff change while switched off reaches nobody.
        m_query->results.Clear();
    }
    ReleaseAffectedEntities();
}

void CoBuffGenerator::ReleaseAffectedEntities() {
    // Only the instances recorded here are removed, so the same buff from another source stays on
    // the target.
    for (AffectedEntity& entry : m_affected)
        if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(entry.entity.Get()))
            aggregator->RemoveBuffByHandle(entry.instance);
    m_affected.Clear();
}

void CoBuffGenerator::OnPartitionEvent(const Array<Entity*>& entered, const Array<Entity*>& left) {
    // Counted before any change, to detect the step from none to some and back at the end.
    const uint32_t before = m_affected.Count();
    if (active && m_appliedBuff.IsValid()) {
        for (Entity* entity : entered) {
            if (entity == nullptr || entity == GetEntity())
                continue;
            bool known = false;
            // A rebuilt query starts with empty results and can report entities that are still
            // buffed as newly entered. This check keeps them from getting a second instance.
            for (AffectedEntity& entry : m_affected)
                known = known || entry.entity.Get() == entity;
            if (!known)
                ApplyTo(*entity);
        }
    }
    // Runs even when the generator is inactive or has no buff, so that leaving always takes the
    // buff away.
    for (Entity* entity : left) {
        if (entity == nullptr)
            continue;
        for (uint32_t i = 0; i < m_affected.Count(); ++i) {
            AffectedEntity& entry = m_affected[i];
            if (entry.entity.Get() != entity)
                continue;
            if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(entity))
                aggregator->RemoveBuffByHandle(entry.instance);
            RemoveEntry(i);
            // There is one entry per entity, and the removal has just reordered the array, so the
            // search ends here.
            break;
        }
    }
    // Must come before the count: it drops entries whose entity or buff is gone, and it refreshes
    // m_buffing for the off-limits flag below.
    UpdateFade();
    const uint32_t after = m_affected.Count();
    // Messages mark only the change between empty and not empty. Going from 0 to 2 sends the first
    // and from 2 to 0 the second, while 2 to 1, or one leaving as another enters, sends nothing.
    if (before == 0 && after > 0)
        SendMessage(new GeneratorAffectingEntitiesMessage, GetEntity());
    else if (before > 0 && after == 0)
        SendMessage(new GeneratorAffectingNoEntitiesMessage, GetEntity());
    if (CoDamageable* damageable = offLimitsWhenBuffing ? CoDamageable::Of(GetEntity()) : nullptr)
        damageable->offLimits = m_buffing;
}

void CoBuffGenerator::UpdateFade() {
    // Cleared first, so each early return below leaves the generator reported as not buffing.
    m_buffing = false;
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    if (m_radiusOfEffect <= 0.0f || m_affected.IsEmpty() || transform == nullptr)
        return;
    const vec3 centre = transform->GetAbsPosition();
    const float outer = m_radiusOfEffect;
    // The fade zone lies between inner and outer. The 0.99 cap keeps it at least 1% of the radius
    // wide, so a FadeDistance of zero does not divide by zero in the next line: radius 10 then
    // gives inner 9.9 and k = 10.
    const float inner = std::min(outer - fadeDistance, 0.99f * outer);
    const float k = 1.0f / (outer - inner);
    uint32_t i = 0;
    while (i < m_affected.Count()) {
        AffectedEntity& entry = m_affected[i];
        Entity* entity = entry.entity.Get();
        Buff* instance = entry.instance.Get();
        if (entity == nullptr || instance == nullptr) {
            RemoveEntry(i);
            // The index stays put because the swap has placed another entry here.
            continue;
        }
        CoPhysics* physics = RTTICast<CoPhysics>(entity->GetCoTransform());
        CoTransform* at = entity->GetCoTransform();
        float distance = 0.0f;
        // For a physical body the distance is measured to its bounding sphere, not its centre. A
        // body 11 m away with radius 2 counts as 9 m.
        if (physics != nullptr)
            distance = (physics->GetAbsPosition() - centre).Length() - physics->GetBoundingRadius();
        else if (at != nullptr)
            distance = (at->GetAbsPosition() - centre).Length();
        distance = std::max(distance, 0.0f);
        // With radius 10 and FadeDistance 2, inner is 8 and k is 0.5. A target at 9 gets 0.5, one
        // inside 8 gets 1 and one beyond 10 gets 0.
        const float fade = std::clamp(1.0f - (distance - inner) * k, 0.0f, 1.0f);
        instance->visualIntensity = fade;
        // Presentation: the local player's screen weight.
        if (SettingsOverride* blend = instance->settingsOverride.Get())
            blend->weight = fade;
        // An entry alone is not enough: at least one instance must be in the active state for
        // sound and off-limits to apply.
        if (instance->state == kBUFF_Active)
            m_buffing = true;
        ++i;
    }
}

// ---- The query.

void CoBuffGenerator::DeleteQuery() {
    if (m_query == nullptr)
        return;
    // Detached first, so the query can't call back into this component while it is being deleted.
    m_query->listener = nullptr;
    delete m_query;
    m_query = nullptr;
}

void CoBuffGenerator::SetRadiusOfEffect(float radius) {
    // Stored even when no query can be built yet. OnSiblingAdded calls this again with the stored
    // value once the transform or team arrives.
    m_radiusOfEffect = radius;
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    DeleteQuery();
    int32_t team = 0;
    if (teamFilter != kTCM_NoTeam) {
        const CoTeam* coTeam = CoTeam::Of(self);
        // A team filter without a team leaves the generator without a query. The next RunQuery
        // then releases everyone still affected.
        if (coTeam == nullptr)
            return;
        team = coTeam->GetTeam();
    }
    // Position, filters and team are passed when the query is made, which is why a team change
    // calls this method again to build a new one.
    m_query = new PartitionQuery(transform->GetAbsPosition(), uint32_t(teamFilter), radius, self->CStr(),
                                 uint32_t(collisionFilter), team);
    m_query->enabled = active;
    m_query->centreEntity.Set(self);
    m_query->listener = this;
    // The new query does not know who was inside the old one, so it can't report them as having
    // left. The flag has RunQuery compare the entries with the results once.
    m_rebuilt = true;
}

void CoBuffGenerator::SetBuff(const RsRef<Buff>& buff) {
    m_buff = buff;
    Entity* self = GetEntity();
    // Before there is a transform the buff is only remembered, and OnSiblingAdded applies it
    // later.
    if (self != nullptr && self->GetCoTransform() != nullptr)
        SetAppliedBuff(buff);
}

void CoBuffGenerator::SetAppliedBuff(const RsRef<Buff>& buff) {
    // Rows, not tagged words: the flag bits do not make another buff.
    if (buff.Row() == m_appliedBuff.Row() && buff.IsValid() == m_appliedBuff.IsValid())
        return;
    // Old instances go before the new buff is set, because each entry belongs to the buff that
    // created it.
    ReleaseAffectedEntities();
    m_appliedBuff = buff;
    if (!buff.IsValid() || m_query == nullptr)
        return;
    // Entities already inside will not enter again, so they get the new buff here directly from
    // the current results. Without a query this is left to later partition events.
    for (uint32_t i = 0; i < m_query->results.Count(); ++i) {
        Entity* entity = m_query->results.Resolve(i);
        if (entity != nullptr && entity != GetEntity())
            ApplyTo(*entity);
    }
    UpdateFade();
}

void CoBuffGenerator::SetActive(bool value) {
    // A limited generator whose life is spent can't be switched on again, not even by a turret
    // message.
    if (value == active || (value && limitedLife && m_life < 0))
        return;
    if (!value) {
        SwitchOff();
        return;
    }
    // Nobody is buffed at this point; that happens when the next Tick runs the query.
    active = true;
    if (m_query != nullptr)
        m_query->enabled = true;
}

void CoBuffGenerator::DropOutsiders() {
    uint32_t i = 0;
    while (i < m_affected.Count()) {
        Entity* entity = m_affected[i].entity.Get();
        // An entry survives only if its entity still exists and is in the fresh results. For
        // example, when a radius shrinks from 10 to 5, a target at 8 loses its buff here.
        if (entity != nullptr && m_query->results.Find(entity->Handle()) >= 0) {
            ++i;
            continue;
        }
        if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(entity))
            aggregator->RemoveBuffByHandle(m_affected[i].instance);
        RemoveEntry(i);
    }
}

void CoBuffGenerator::RunQuery() {
    if (m_query == nullptr) {
        ReleaseAffectedEntities();
        return;
    }
    // Entering and leaving entities are handled through the listener during this call, so
    // m_affected may have changed when it returns.
    EntityPartition::FindEntitiesNear(*m_query, GeneratorPartition(GetEntity()));
    if (m_rebuilt) {
        // Reconciling must wait until the query has run, since the results of a new query are
        // empty and every entry would look like an outsider.
        m_rebuilt = false;
        DropOutsiders();
    }
}

// ---- Component.

void CoBuffGenerator::OnAdded() { m_life = FloatToInt32Saturating(lifeDuration * kTicksPerSecond); }

void CoBuffGenerator::OnSiblingAdded(Component& sibling) {
    // The team matters only when a filter uses it. The order of the two calls counts: the query
    // has to exist before SetAppliedBuff can look at its results.
    if (sibling.IsA(CoTransform::StaticType()) || (teamFilter != kTCM_NoTeam && sibling.IsA(CoTeam::StaticType()))) {
        SetRadiusOfEffect(m_radiusOfEffect);
        SetAppliedBuff(m_buff);
    }
}

void CoBuffGenerator::OnSiblingRemoved(Component& sibling) {
    if (!sibling.IsA(CoTransform::StaticType()))
        return;
    // Applying an empty buff releases everyone and also resets m_appliedBuff. Without that reset,
    // a transform added later would find the same buff already set and SetAppliedBuff would do
    // nothing.
    SetAppliedBuff(RsRef<Buff>());
    DeleteQuery();
    if (SoundInstance* sound = ResolveSound(m_sound))
        sound->Stop();
    m_sound = SoundHandle();
}

void CoBuffGenerator::HandleMessage(Message& message) {
    if (message.IsA(KilledMessage::StaticType()) || message.IsA(TurretDisableMessage::StaticType())) {
        if (active)
            SwitchOff();
    } else if (message.IsA(TeamChangedMessage::StaticType())) {
        // Rebuilds the query with the new team. Current buffs stay until the next RunQuery sorts
        // out who no longer matches.
        SetRadiusOfEffect(m_radiusOfEffect);
    } else if (message.IsA(TurretEnableMessage::StaticType())) {
        SetActive(true);
    }
}

void CoBuffGenerator::Tick(float) {
    Entity* self = GetEntity();
    if (active) {
        // Without the option, or on an entity whose transform is not a CoPhysics, the speed test
        // is skipped and the query runs every active tick.
        const CoPhysics* physics =
            onlyBuffWhenMovingFast && self != nullptr ? RTTICast<CoPhysics>(self->GetCoTransform()) : nullptr;
        if (physics != nullptr) {
            // The limit depends on the current state, so becoming fast and staying fast can use
            // different speeds and the buffs need not flicker around one value. Both limits are
            // squared to match LengthSquared.
            const float threshold = m_movingFast ? kStayFastSquared : kBecomeFastSquared;
            if (physics->GetVelocity().LengthSquared() < threshold) {
                m_movingFast = false;
                ReleaseAffectedEntities();
            } else {
                m_movingFast = true;
                RunQuery();
            }
        } else {
            RunQuery();
        }
        // The voice's own rules decide whether a line starts.
        if (!buffingDialog.IsEmpty())
            if (auto* voice = self != nullptr ? self->GetComponent<CoVoiceBase>() : nullptr)
                voice->PlayDialogSetByName(buffingDialog);
    }
    // Runs while inactive too, so that m_buffing falls back to false and TickSound stops the sound
    // after a switch-off.
    UpdateFade();
    TickSound();
    TickLife();
}

void CoBuffGenerator::TickSound() {
    if (!buffingSound.IsValid())
        return;
    SoundInstance* sound = ResolveSound(m_sound);
    // Follows m_buffing, not active: an active generator with nobody to buff is silent.
    if (!m_buffing) {
        if (sound != nullptr)
            sound->Stop();
        m_sound = SoundHandle();
        return;
    }
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    // A sound still playing is moved with the entity. If the handle no longer resolves while
    // buffing goes on, the sound is started again.
    if (sound != nullptr)
        sound->Set3DPosition(transform->GetAbsPosition());
    else if (AudioManager* audio = AudioManager::Get())
        m_sound = audio->PlaySound3D(transform->GetAbsPosition(), buffingSound);
}

void CoBuffGenerator::TickLife() {
    // A life below zero is not counted down. This covers one already spent and the default
    // LifeDuration of -1.
    if (!limitedLife || m_life < 0)
        return;
    // Each affected entity costs one unit per tick, so life lasts shorter in a crowd and does not
    // drain when nobody is affected. With 300 units and 3 targets it reaches 0 after 100 ticks and
    // ends on the 101st.
    m_life -= int32_t(m_affected.Count());
    if (m_life >= 0)
        return;
    Entity* self = GetEntity();
    // An entity with CoDamageable dies through Kill, one without it is destroyed outright. Only
    // when DestroyOnNoLife is off does the generator switch itself off here.
    if (destroyOnNoLife) {
        if (CoDamageable* damageable = CoDamageable::Of(self))
            damageable->Kill(kDAMAGE_Ranged, nullptr);
        else if (self != nullptr)
            self->Destroy();
    } else if (active) {
        SwitchOff();
    }
}

void CoBuffGenerator::HashSyncState(SyncStateHash& hash) const {
    // Covers the state that decides who gets buffed and for how long; the sound handle is left
    // out. Entries are hashed in array order, so peers must add and remove them in the same
    // sequence to agree.
    hash.Bool(active);
    hash.Bool(m_movingFast);
    hash.Bool(m_buffing);
    hash.Int(m_life);
    hash.Word(m_affected.Count());
    for (const AffectedEntity& entry : m_affected)
        hash.Int(int32_t(entry.entity.Handle()));
}

}  // namespace Yx
