/*
 * Runs the part of a spawn event that its kinds share, and gives them helpers for scaling, lookup
 * and entity creation. Begin starts the sounds and turns the pause into ticks, Tick counts them
 * down and queues the chatter once, and Stop undoes the warning and the sound groups.
 * CopySettingsTo prepares a clone for that sequence by marking it inactive, without which Tick
 * would return at once. The audio manager may be absent at any step; the pause and the activation
 * go on without it.
 */
#include "game/rules/spawn_event.h"

#include <algorithm>
#include <limits>

#include "audio/audio_manager.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "core/vec3.h"
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "resources/rs_text_record.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredSpawnEventSize = 72;
constexpr uint32_t kSpawnEventVersion = 5;

SpawnPointSearch s_spawnPointSearch = nullptr;

}  // namespace

YX_RTTI_DEFINE_ABSTRACT(SpawnEvent, RTTIObject)

const AttributeList& SpawnEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SpawnEvent, RTTIObject>([](AttributeDeclarer<SpawnEvent>& d) {
        // The default doubles as "no chatter": Tick activates such an event without queueing
        // anything.
        d.Member("EventType", &SpawnEvent::eventType)
            .SetDefault(Any::Make(kCSET_Num))
            .SetDescription("Type of event, as recognized by the chatter system.");
        d.Member("KickoffSoundCue", &SpawnEvent::kickoffSoundCue)
            .SetDescription("Sound effect to play when the event starts.");
        d.Member("LoopingWarning", &SpawnEvent::loopingWarning)
            .SetDescription("Sound effect to loop for the duration of the event.");
        d.Add(new FiniteAttribute<float>(MemberOffset<SpawnEvent>(&SpawnEvent::preEventPauseDuration),
                                         "PreEventPauseDuration", "SpawnEvent"))
            .SetDefault(Any::MakeFloat(0.0f))
            .SetDescription("The length of time (in seconds) to pause before the event starts.");
        d.Member("SoundGroups", &SpawnEvent::soundGroups).SetDescription("For partitioning sounds.");
    });
}

Rs_Descriptor& SpawnEvent::StaticRsDescriptor() {
    // Function-local statics are built on the first call, so other static initializers may call
    // this whatever order the source files are initialized in.
    static Rs_Descriptor descriptor{"SpawnEvent",
                                    "SEvnt",
                                    "Describes a Spawn Manager spawn event.",
                                    kDeclaredSpawnEventSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    kSpawnEventVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<SpawnEvent>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<SpawnEvent>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_spawnEventDescriptor = SpawnEvent::StaticRsDescriptor();

void SpawnEvent::CopySettingsTo(SpawnEvent& copy) const {
    copy.eventType = eventType;
    copy.kickoffSoundCue = kickoffSoundCue;
    copy.loopingWarning = loopingWarning;
    copy.preEventPauseDuration = preEventPauseDuration;
    copy.soundGroups = soundGroups;
    // The source's handle is not shared, so stopping the clone cannot stop a warning the source
    // started.
    copy.m_warning = SoundHandle();
    copy.m_pauseTicks = 0;
    copy.m_active = false;
}

void SpawnEvent::Begin() {
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr) {
        audio->PlaySound(kickoffSoundCue);
        // Only the warning's handle is kept, because Stop has to end the loop; the kickoff is left
        // to play out.
        m_warning = audio->PlaySound(loopingWarning);
    }
    m_pauseTicks = SecondsToTicks(preEventPauseDuration);
    // Without a positive pause the flag is left as it was. A clone is already inactive, so its
    // first Tick activates it.
    if (m_pauseTicks > 0)
        m_active = false;
    if (audio != nullptr)
        for (const Name& group : soundGroups)
            if (!group.IsEmpty())
                audio->LoadSoundGroup(group);
}

void SpawnEvent::Tick(SpawnManager*, float) {
    if (m_active)
        return;
    // The event activates on the tick that takes the counter below zero. A pause of 2 seconds is
    // 60 ticks: the 60th call brings it to 0 and still waits, the 61st brings it to -1 and
    // activates.
    if (--m_pauseTicks >= 0)
        return;
    m_active = true;
    if (eventType == kCSET_Num)
        return;
    if (VantorRules* rules = GetVantorRules())
        rules->GetChatterManager().QueueSpawnEvent(eventType);
}

void SpawnEvent::Stop() {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    if (!m_warning.IsNull())
        audio->StopSoundNow(m_warning);
    // Groups without users are passed over, so a release is asked for only where a load is still
    // held. The unload delay is passed along with it.
    for (const Name& group : soundGroups)
        if (!group.IsEmpty() && audio->SoundGroupUsers(group) > 0)
            audio->ReleaseSoundGroup(group, kSoundGroupUnloadDelay);
}

// ---- Shared steps.

float SpawnEvent::PlayerScale(int32_t players) {
    // One player gives 0, two about 0.33, and four or more give 1. Zero players would give a
    // negative value, which the clamp lifts to 0.
    const float t = float(players - 1) * 0.33333334f;
    return std::clamp(t, 0.0f, 1.0f);
}

int32_t SpawnEvent::ScaleByPlayers(const Range<int32_t>& range, int32_t players) {
    // The span of two int32 values may not fit in 32 bits, hence the 64-bit arithmetic. For a
    // range of 2 to 7 and 3 players, 5 * 0.667 is 3.33, cut to 3, which gives 5.
    const int64_t span = int64_t(range.max) - int64_t(range.min);
    const int64_t scaled = int64_t(range.min) + FloatToInt64Saturating(float(span) * PlayerScale(players));
    return int32_t(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t SpawnEvent::SessionPlayers() { return GetNumSessionPlayers(); }

int32_t SpawnEvent::SecondsToTicks(float seconds) { return FloatToInt32Saturating(seconds * kTicksPerSecond); }

// Since missing entities leave no gap, an index in positions need not match the same index in
// names.
void SpawnEvent::FindLocatorPositions(const Array<Name>& names, Array<vec3>& positions) {
    for (const Name& name : names) {
        Entity* entity = FindNamedEntity(name);
        if (CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr)
            positions.PushBack(transform->GetAbsPosition());
    }
}

Entity* SpawnEvent::TargetPlayer() {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr ? VantorRules::GetWeakestPlayer(*rules) : nullptr;
}

Entity* SpawnEvent::CreateInGame(RTTIPrototype* prototype, const vec3& position, const quat& orientation) {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    if (prototype == nullptr || game == nullptr)
        return nullptr;
    return Prototype::CreateEntity(position, prototype, KnownDomainTable::Get(kKD_GameMission),
                                   Prototype::kCreate_AddToWorld, orientation, game);
}

Entity* SpawnEvent::FindNamedEntity(const Name& name) {
    const SimulationManager* manager = SimulationManager::Get();
    // An empty name is answered with null here and never reaches the manager's search.
    return manager != nullptr && !name.IsEmpty() ? manager->FindEntity(name) : nullptr;
}

// The previous search is handed back so that a caller can put it back later.
SpawnPointSearch SetSpawnPointSearch(SpawnPointSearch search) { return std::exchange(s_spawnPointSearch, search); }
YX_SEAM("SetSpawnPointSearch", "game/rules", s_spawnPointSearch != nullptr);

bool FindSpawnPoint(const vec3& point, float clearance, vec3& spot, bool snapToNavigation) {
    // Without a search the test stops at the null check, and spot keeps the caller's value.
    return s_spawnPointSearch != nullptr && s_spawnPointSearch(point, clearance, spot, snapToNavigation);
}

}  // namespace Yx
