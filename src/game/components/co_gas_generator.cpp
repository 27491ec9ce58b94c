/*
 * Runs a gas attack as a set of tick countdowns that Tick drives once StartGas has set m_active.
 * StartGas raises the generators, registers this component with their damageables and arms the
 * climate and minion counts; the life count was already set in OnAdded. The ending has one
 * entrance, the life count turning negative in Tick: time takes it there, and OnDamaged hurries it
 * by writing 0 when the last generator dies. From then on Tick lowers the override layer's weight
 * until it falls below 0, undoes the needle and the climate, and destroys the entity. OnRemoved
 * repeats the cleanup for a removal at another moment.
 */
#include "game/components/co_gas_generator.h"

#include "audio/audio_manager.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/damage_info.h"
#include "game/components/co_ground_turret_ai.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/world/kit_physics_world.h"
#include "ui/oxil_hud.h"
#include "world/climate/climate_manager.h"

namespace Yx {

YX_RTTI_DEFINE(CoGasGenerator, Component)

const AttributeList& CoGasGenerator::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoGasGenerator, Component>([](AttributeDeclarer<CoGasGenerator>& d) {
        using C = CoGasGenerator;
        constexpr const char* kRecord = "CoGasGenerator";
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        d.Member("ClimateOverride", &C::climateOverride)
            .SetDescription("Climate to apply while the gas generator is active.");
        d.Member("AmbientSound", &C::ambientSound)
            .SetDescription("Sound effect to play while the generator is active.");
        d.Member("GeneratorProto", &C::generatorProto)
            .SetDescription("Entity that is used to show the projected target position.");
        number("ClimateWeightScale", &C::climateWeightScale, 1.0f)
            .SetDescription("Scalar to apply to climate applying and clearing.");
        number("LifeDuration", &C::lifeDuration, 10.0f)
            .SetDescription("Length of time the generator will stay alive before self destructing.");
        d.Member("MinionProtoName", &C::minionProtoName)
            .SetDescription("Name of proto of entity that is spawned around active generators while they are alive.");
        number("MinionFrequency", &C::minionFrequency, 10.0f)
            .SetDescription("Frequency of spawning a minion near an active generator.");
    });
}

CoGasGenerator* CoGasGenerator::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoGasGenerator>() : nullptr;
}

// A plain cast of an out-of-range float would be undefined behaviour, hence the saturating
// conversion. The default 10 seconds becomes 300 ticks.
int32_t CoGasGenerator::Ticks(float seconds) { return FloatToInt32Saturating(seconds * kTicksPerSecond); }

namespace {

// One tick off count; a count already negative stays at -1 (an ending
// that never finishes cannot wrap it).
int32_t GasCountDown(int32_t& count) {
    // A count of n first comes back negative on call n + 1: 300 reaches 0 on the 300th call and -1
    // on the 301st. Callers test for a negative result, so a count of 0 still fires on the next
    // call.
    count = count >= 0 ? count - 1 : -1;
    return count;
}

}  // namespace

void CoGasGenerator::JamNeedle(bool jammed) {
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->SetNeedleJammed(jammed);
}

void CoGasGenerator::RemoveGasClimate() {
    if (ClimateManager* climate = ClimateManager::Get())
        climate->SetOverrideClimate(ClimateRef(), 1.0f);
}

void CoGasGenerator::StopAmbientSound() {
    // The handle is cleared even without an audio manager, so the later call from OnRemoved does
    // not stop the same sound a second time.
    if (AudioManager* audio = AudioManager::Get())
        audio->StopSoundNow(m_ambientSound);
    m_ambientSound = SoundHandle();
}

void CoGasGenerator::OnAdded() {
    Component::OnAdded();
    // The duration is converted once, here. Tick returns early until StartGas, so the count stays
    // whole however long the component waits, and a later change to lifeDuration has no effect on
    // it.
    m_life = Ticks(lifeDuration);
}

void CoGasGenerator::OnRemoved() {
    // Retraction runs while the component is still registered with the generators; the listeners
    // are dropped further down, before the base class is told.
    RetractGenerators();
    JamNeedle(false);
    RemoveGasClimate();
    StopAmbientSound();
    // The generators outlive this component: none may tell it of a hit.
    for (EntityRef& generator : m_generators)
        if (CoDamageable* damageable = CoDamageable::Of(generator.Get()))
            damageable->RemoveListener(this);
    Component::OnRemoved();
}

void CoGasGenerator::HashSyncState(SyncStateHash& hash) const {
    // The count goes in ahead of the handles, so lists of different lengths already differ in the
    // first value.
    hash.Int(int32_t(m_generators.Count()));
    for (const EntityRef& generator : m_generators)
        hash.Int(generator.Handle());
    hash.Int(m_life);
    hash.Int(m_climateDelay);
    hash.Bool(m_active);
    hash.Bool(m_ending);
    hash.Int(m_minionCountdown);
}

// The attack starts even when no generator can be made: the gas then runs for its full life, as no
// kill can cut it short, and no minions appear. A second call appends to m_generators and arms the
// delay and minion counts again, but leaves m_life as it is.
void CoGasGenerator::StartGas(const Array<vec3>& spots) {
    Entity* self = GetEntity();
    RTTIPrototype* prototype = generatorProto.Get();
    if (prototype != nullptr && self != nullptr) {
        const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
        for (const vec3& spot : spots) {
            // Where no ground is found the spot keeps its own height.
            vec3 position = spot;
            float ground = 0.0f;
            if (physics != nullptr && physics->GetGroundHeight(spot, &ground))
                position.y = ground;
            Entity* generator = Prototype::CreateEntity(position, prototype, self->GetDomain(),
                                                        Prototype::kCreate_AddToWorld, quat::Identity(),
                                                        self->GetWorld());
            m_generators.PushBack(EntityRef(generator));
            if (CoDamageable* damageable = CoDamageable::Of(generator))
                damageable->AddListener(this);
        }
    }
    // 45 ticks at 30 per second put the climate 1.5 seconds after this call.
    m_climateDelay = kClimateDelayTicks;
    if (AudioManager* audio = AudioManager::Get())
        m_ambientSound = audio->PlaySound(ambientSound);
    m_active = true;
    m_ending = false;
    m_minionCountdown = Ticks(minionFrequency);
}

void CoGasGenerator::OnDamaged(const ImpactResult& result, Entity& damaged) {
    for (uint32_t i = 0; i < m_generators.Count(); ++i) {
        Entity* generator = m_generators[i].Get();
        if (generator == nullptr) {
            m_generators[i].Set(nullptr);
            continue;
        }
        // Hits that do not kill are ignored here; the loop goes on regardless, so handles that no
        // longer resolve are released along the way.
        if (generator != &damaged || !result.killedByThisHit)
            continue;
        if (CoDamageable* damageable = CoDamageable::Of(generator))
            damageable->RemoveListener(this);
        // AllGeneratorsDead reads health, so the generator just killed counts as dead only if its
        // health is already 0 or less at this point.
        if (AllGeneratorsDead()) {
            // Writing 0 rather than starting the ending here leaves that to Tick, whose next
            // countdown gives -1 and takes the same path as a life that ran out.
            m_life = 0;
            StopAmbientSound();
        }
    }
}

bool CoGasGenerator::AllGeneratorsDead() {
    // An empty list therefore counts as all dead.
    bool allDead = true;
    for (EntityRef& handle : m_generators) {
        Entity* generator = handle.Get();
        if (generator == nullptr) {
            handle.Set(nullptr);
            continue;
        }
        const CoDamageable* damageable = CoDamageable::Of(generator);
        // A generator without a damageable has no health to read and does not count as living,
        // even while its entity exists.
        if (damageable != nullptr && damageable->currentHealth > 0.0f)
            allDead = false;
    }
    return allDead;
}

void CoGasGenerator::RetractGenerators() {
    for (EntityRef& handle : m_generators) {
        Entity* generator = handle.Get();
        if (generator == nullptr || generator->IsDestroyed())
            continue;
        // The turret test comes first because a turret may also have a damageable; it then sinks
        // back through its own retracting state instead of being killed.
        if (CoGroundTurretAI* turret = CoGroundTurretAI::Of(generator))
            turret->Retract();
        else if (CoDamageable* damageable = CoDamageable::Of(generator))
            damageable->Kill(kDAMAGE_Ranged, nullptr);
        else
            generator->Destroy();
    }
}

void CoGasGenerator::SpawnMinion() {
    if (!minionProtoName.IsEmpty() && !AllGeneratorsDead() && m_generators.Count() > 0) {
        VantorRules* rules = GetVantorRules();
        for (int32_t attempt = 0; attempt < kMinionAttempts; ++attempt) {
            // A released slot uses up a try and a draw. With one generator left of four, all 20
            // tries miss with a chance of 0.75 to the 20th power, about 0.3 percent, and no minion
            // comes this round.
            const uint32_t pick = GetRNG().Next() % m_generators.Count();
            Entity* generator = m_generators[pick].Get();
            if (generator == nullptr)
                continue;
            CoTransform* transform = generator->GetCoTransform();
            const vec3 base = transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
            RandomGenerator& random = SimRandom();
            // Separate statements fix the order of the four draws; as arguments of one call their
            // order would be up to the compiler, and peers could drift apart.
            const float r1 = random.FloatInRange(-1.0f, 1.0f);
            const float r2 = random.FloatInRange(-1.0f, 1.0f);
            const float r3 = random.FloatInRange(-1.0f, 1.0f);
            const float r4 = random.FloatInRange(-1.0f, 1.0f);
            // The height is the generator's own. Draws of 0.5 and -1 place the minion 1.5 units
            // along x and -3 along z from it.
            const vec3 position = base + vec3(kMinionSpread * r1, 0.0f, kMinionSpread * r2);
            vec3 direction(r3, 0.0f, r4);
            direction.Normalize();
            const quat rotation = quat::LookRotation(direction, vec3(0.0f, 1.0f, 0.0f));
            // Tested after the draws, so missing rules do not change how many numbers are taken
            // from the generators.
            if (rules != nullptr)
                rules->GetSpawnManager().SpawnEnemyAt(minionProtoName, position, rotation);
            break;
        }
    }
    m_minionCountdown = Ticks(minionFrequency);
}

void CoGasGenerator::Tick(float dt) {
    if (!m_active)
        return;
    // The test for a positive count leaves a finished delay at 0, so the climate is installed and
    // the needle jammed once per StartGas.
    if (m_climateDelay > 0 && --m_climateDelay == 0) {
        JamNeedle(true);
        if (ClimateManager* climate = ClimateManager::Get())
            climate->SetOverrideClimate(climateOverride, 0.0f);
    }
    // Minions come before the life check, so a minion due on the tick the life runs out is still
    // spawned. With both defaults at 10 seconds, the two counts turn negative together on the
    // 301st active tick.
    if (GasCountDown(m_minionCountdown) < 0 && !m_ending)
        SpawnMinion();
    if (GasCountDown(m_life) < 0 && !m_ending) {
        // Set before retracting, because killing generators can set m_life back to 0 through
        // OnDamaged; the flag keeps the next negative count from starting a second ending.
        m_ending = true;
        RetractGenerators();
    }
    ClimateManager* climate = ClimateManager::Get();
    ClimateLayer* layer = climate != nullptr ? climate->OverrideLayer() : nullptr;
    // Without an override layer the weight reads as 0, so the first ending tick with a positive
    // step finishes the attack.
    float weight = layer != nullptr ? layer->weight : 0.0f;
    if (!m_ending) {
        if (layer != nullptr && weight < 1.0f)
            layer->weight = weight + climateWeightScale * dt;
        return;
    }
    weight -= climateWeightScale * dt;
    // A weight of exactly 0 is still written to the layer and the end waits for the next tick. At
    // a scale of 1, a full fade takes about a second.
    if (weight < 0.0f) {
        JamNeedle(false);
        RemoveGasClimate();
        // Cleared before Destroy, so a further Tick on this component returns at once.
        m_active = false;
        if (Entity* self = GetEntity())
            self->Destroy();
        return;
    }
    if (layer != nullptr)
        layer->weight = weight;
}

}  // namespace Yx
