/*
 * Turns reported battle events into spoken lines. QueuePairEvent checks an event's delay, packs
 * its parameters into slots and files it with Record. Tick runs the countdowns, ends the current
 * line and, at each evaluation, passes pending records to TryTier and so to TrySay, or moves
 * urgent ones to the queue while a line is spoken. TrySay picks a line and restarts the delay that
 * QueuePairEvent tests. No line can be chosen until LoadTable or AddCandidate has filled the
 * candidate lists. The draws come from one shared sequence, so changing the order of loops or
 * early exits changes later picks.
 */
#include "dialogue/chatter_manager.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

#include "core/random_generator.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_line.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Not owned: whoever installs the facts must keep them alive until they are replaced. Null selects
// the defaults in GetChatterFacts.
ChatterFacts* g_facts = nullptr;
YX_SEAM("SetChatterFacts", "dialogue", g_facts != nullptr);

// The tier each notifier records into: 2 urgent (waits in the queue while
// a line is spoken), 1 important, 0 routine.
int32_t TierOf(int32_t type) {
    // The result indexes pending and pendingCount, so it must stay below kTiers.
    switch (type) {
    case kCET_Failure:
    case kCET_PlayerDown:
    case kCET_BossEncounter:
    case kCET_NewEnemyEncounter:
        return 2;
    case kCET_UnderAttack:
    case kCET_BeginEnemyWave:
    case kCET_SpawnEvent:
    case kCET_BeginCalm:
    case kCET_LowHealth:
    case kCET_BaseUnderAttack:
    case kCET_FinalWave:
        return 1;
    default:
        return 0;
    }
}

// A line filtered on one of these values also accepts the two enum values after it (see
// ParameterScore), so the weapon enum must keep each family's members next to its base.
bool IsWeaponFamilyBase(int32_t l) {
    return l == kCWT_MachineGun || l == kCWT_Shotgun || l == kCWT_Sniper || l == kCWT_Grenade || l == kCWT_Cannon ||
           l == kCWT_RadarGun;
}

bool IsBossTheater(int32_t v) { return v == kCTT_EuropeBoss || v == kCTT_AfricaBoss || v == kCTT_SouthPacificBoss; }

// ParameterScore turns kReject into -1 and each other result into a random score from that
// result's range.
enum Match { kReject, kAny, kNear, kExact };

// The unit-type rule (also the reaction's event-type and speaker compare).
Match UnitTypeMatch(int32_t v, int32_t l) {
    // Equality is tested first, so -1 against -1 counts as exact here, while PlainMatch calls the
    // same pair kAny.
    if (v == l)
        return kExact;
    // Both range tests rely on the enum order from kCUT_Melee through kCUT_Flying to kCUT_Boss.
    // They are one-way: a line for the general kind accepts a specific event value, but a line for
    // a specific kind does not accept a general event value.
    if (l == kCUT_StunableEnemy && v >= kCUT_Melee && v <= kCUT_Flying)
        return kExact;
    if (l == kCUT_Enemy && v >= kCUT_Melee && v <= kCUT_Boss)
        return kNear;
    if (v == -1 || l == -1)
        return kAny;
    return kReject;
}

Match PlainMatch(int32_t v, int32_t l) {
    // The wildcard is tested before equality, so two -1 values score in the lower kAny range.
    if (v == -1 || l == -1)
        return kAny;
    return v == l ? kExact : kReject;
}

// The exact compare for kinds where equality or "either any" is all there is.
Match EqualOrAny(int32_t v, int32_t l) {
    if (v == l)
        return kExact;
    return v == -1 || l == -1 ? kAny : kReject;
}

ChatterFilterSlot Slot(ChatterEventParameter kind, int32_t value) { return ChatterFilterSlot{kind, value}; }

}  // namespace

int32_t ChatterFacts::CurrentTick() const {
    const SimWorld* world = SimulationManager::GameWorld();
    // Without a Game world the tick is 0, so callers need no null check of their own.
    return world != nullptr ? int32_t(world->ElapsedTicks()) : 0;
}

ChatterFacts* SetChatterFacts(ChatterFacts* facts) {
    ChatterFacts* previous = g_facts;
    g_facts = facts;
    return previous;
}

const ChatterFacts& GetChatterFacts() {
    // Built on first use and kept for the whole run, so the returned reference is valid even when
    // nothing is installed.
    static const ChatterFacts defaults;
    return g_facts != nullptr ? *g_facts : defaults;
}

int32_t ChatterDelayTicks(float seconds) {
    const float ticks = seconds * float(ChatterManager::kTicksPerSecond);
    // Written as a negated comparison so that NaN, which fails every comparison, gives 0 together
    // with zero and negative delays.
    if (!(ticks > 0.0f))
        return 0;
    // Checked before the cast because converting a float outside the int32_t range is undefined.
    // In the normal case the fraction is cut off: 2.5 seconds give 75 ticks, 0.05 seconds give 1.
    if (ticks >= 2147483520.0f)  // the largest float below 2^31
        return 2147483647;
    return int32_t(ticks);
}

// Each row holds every index from 0 to 9 once, so TryTier reaches each pending record whichever
// row is drawn. An entry must stay below kTierSize and must not repeat within its row.
const uint8_t ChatterManager::kPermutations[4][kTierSize] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    {2, 4, 0, 5, 1, 3, 8, 9, 6, 7},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
    {3, 4, 5, 0, 1, 2, 8, 9, 6, 7},
};

ChatterManager::ChatterManager() : m_queue(kMEMTAG_Container) {
    for (int32_t i = 0; i < kCET_Num; ++i) {
        eventDelay[i] = Chatter::kDefaultDelaySeconds;
        // 150 ticks are 5 seconds at 30 ticks per second. Until they have run down, QueuePairEvent
        // refuses every kind except reload.
        eventCountdown[i] = 150;
    }
}

void ChatterManager::TraceText(const char* format, ...) const {
    const ChatterFacts& facts = GetChatterFacts();
    // Leaves before formatting, so an untraced run pays only for the check. Longer texts are cut
    // to 255 characters.
    if (!facts.Traced())
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    facts.Trace(text);
}

bool ChatterManager::LoadTable(const ChatterRef& tableRef) {
    const Chatter* table = tableRef.IsValid() ? tableRef.GetOrLoad() : nullptr;
    // Returns before any member is touched, which is what keeps the earlier table in use after a
    // failed load.
    if (table == nullptr) {
        if (tableRef.IsValid())
            Trace::Printf(TT_Gameplay, TL_Error, "the mission's chatter table does not load");
        return false;
    }
    // A line being spoken and the queued records belong to the old table, so they are dropped
    // before the new lines arrive.
    m_hasCurrent = false;
    speakingCountdown = 0;
    currentTier = kIdleTier;
    for (Array<ChatterCandidate>& list : m_candidates)
        list.SetCapacity(0, true);
    m_queue.Clear();
    // Defaults go in first because the table may list delays for only some event kinds; the loop
    // after this one overwrites those.
    for (int32_t i = 0; i < kCET_Num; ++i) {
        eventDelay[i] = Chatter::kDefaultDelaySeconds;
        eventCountdown[i] = 150;
    }
    for (const ChatterFrequency& pair : table->frequencies) {
        const int32_t type = int32_t(pair.template Get<0>());
        if (type < 0 || type >= kCET_Num)
            continue;  // refused when the table was read
        eventDelay[type] = pair.template Get<1>();
        // The countdown starts at the full delay, so a kind listed with 10 seconds is first
        // accepted after 300 ticks.
        eventCountdown[type] = ChatterDelayTicks(eventDelay[type]);
    }
    for (int32_t type = 0; type < kCET_Num; ++type) {
        // QueuePairEvent refuses both kinds, so their lines could not be reached through the
        // notifiers.
        if (type == kCET_Environment || type == kCET_WrongWay)
            continue;
        uint32_t count = 0;
        const ChatterLine* lines = table->Lines(type, count);
        for (uint32_t i = 0; i < count; ++i)
            AddCandidate(type, lines[i]);
    }
    Trace::Printf(TT_Gameplay, TL_Info, "chatter table: %u lines, %u delays", table->LineCount(),
                  table->frequencies.Count());
    return true;
}

void ChatterManager::AddCandidate(int32_t eventType, const ChatterLine& line) {
    if (eventType < 0 || eventType >= kCET_Num)
        return;
    ChatterCandidate candidate;
    candidate.eventType = eventType;
    candidate.lineCode = line.lineCode;
    candidate.speaker = int32_t(line.speaker);
    candidate.priority = int32_t(line.priority);
    candidate.reaction = line.reaction;
    for (uint32_t j = 0; j < ChatterLine::kFilterSlots; ++j)
        candidate.filters[j] = line.filters[j];
    // Backdated by one interval so that a fresh line need not wait it out. With 1350, tick 0 gives
    // a difference of exactly 1350, which TrySay still skips; from tick 1 on the line can be
    // chosen.
    candidate.lastSaidTick = -repeatInterval;
    m_candidates[eventType].PushBack(candidate);
}

bool ChatterManager::Record(uint32_t tier, int32_t type, Entity* subject, Entity* other, bool speakerIsSubject,
                            const ChatterFilterSlot* params, uint32_t paramCount) {
    if (pendingCount[tier] >= kTierSize)
        return false;
    ChatterEventRecord& record = pending[tier][pendingCount[tier]++];
    record.type = type;
    record.subject.Set(subject);
    record.other.Set(other);
    record.speakerIsSubject = speakerIsSubject;
    // All slots are rewritten because records are reused; a value left from an earlier event would
    // otherwise be scored.
    for (uint32_t j = 0; j < ChatterEventRecord::kSlots; ++j)
        record.params[j] = j < paramCount ? params[j] : ChatterFilterSlot{};
    return true;
}

bool ChatterManager::QueuePairEvent(int32_t type, Entity* first, Entity* second, int32_t value) {
    // These kinds have no notifier. The reaction kind is built only inside Tick, when a line that
    // asks for a reaction ends.
    if (type < 0 || type >= kCET_Num || type == kCET_Victory || type == kCET_WrongWay ||
        type == kCET_Environment || type == kChatterReactionEvent)
        return false;
    // The countdown restarts when TrySay chooses a line, not when an event is recorded, so several
    // events of one kind can be pending together.
    if (type != kCET_Reload && eventCountdown[type] > 0)
        return false;
    const uint32_t tier = uint32_t(TierOf(type));
    // Tested before the arguments are looked at, so a full tier answers false even for an event
    // that would have recorded nothing.
    if (pendingCount[tier] >= kTierSize)
        return false;
    const ChatterFacts& facts = GetChatterFacts();
    int32_t unitA = -1;
    int32_t unitB = -1;
    ChatterFilterSlot params[ChatterEventRecord::kSlots];
    // The slot order in each case is a contract with the chatter table: TrySay compares slot j of
    // the record with filter j of the line. Cases passing true to Record bind the line to the
    // first entity as speaker.
    switch (type) {
    case kCET_Attacking:
        if (second == nullptr || first == nullptr || !facts.UnitType(*first, unitA) ||
            !facts.UnitType(*second, unitB))
            return false;
        params[0] = Slot(kCEPM_UnitType, unitA);
        params[1] = Slot(kCEPM_UnitType, unitB);
        params[2] = Slot(kCEPM_WeaponType, value);
        return Record(tier, type, first, second, true, params, 3);
    case kCET_UnderAttack:
        if (first == nullptr || second == nullptr || !facts.UnitType(*first, unitA) ||
            !facts.UnitType(*second, unitB))
            return false;
        params[0] = Slot(kCEPM_UnitType, unitA);
        params[1] = Slot(kCEPM_UnitType, unitB);
        return Record(tier, type, first, second, true, params, 2);
    case kCET_Failure:
    case kCET_BossEncounter:
        // A missing player is refused for a failure but accepted without a record for a boss
        // encounter.
        if (first == nullptr)
            return type == kCET_BossEncounter;
        params[0] = Slot(kCEPM_TheaterType, value);
        return Record(tier, type, first, nullptr, true, params, 1);
    case kCET_PlayerDown:
        if (first == nullptr)
            return true;
        // The value -1 leaves the speaker open, so a line filtered on one marine matches when that
        // marine is among the players.
        params[0] = Slot(kCEPM_SpeakerType, -1);
        return Record(tier, type, first, second, true, params, 1);
    case kCET_Reload:
        return first == nullptr || Record(tier, type, first, nullptr, true, params, 0);
    case kCET_EmplacementThrown:
        if (first == nullptr)
            return true;
        params[0] = Slot(kCEPM_EmplacementType, value);
        return Record(tier, type, first, nullptr, true, params, 1);
    case kCET_BeginEnemyWave: {
        const float ratio = facts.WaveIntensity();
        // Also true for NaN. The level tests below are strict: 0.5 is medium, exactly 0.75 is
        // still medium, and exactly 0.35 is low.
        if (!(ratio > 0.0f))
            return true;
        const int32_t level = ratio > kHighIntensity ? kCIL_High : (ratio > kMediumIntensity ? kCIL_Medium : kCIL_Low);
        // An enemy without a unit type does not stop the event; -1 then matches any unit filter.
        if (first == nullptr || !facts.UnitType(*first, unitA))
            unitA = -1;
        params[0] = Slot(kCEPM_IntensityLevel, level);
        params[1] = Slot(kCEPM_UnitType, unitA);
        return Record(tier, type, nullptr, first, false, params, 2);
    }
    case kCET_TurretDestroyed:
        if (second == nullptr || !facts.UnitType(*second, unitB))
            return true;
        params[0] = Slot(kCEPM_EmplacementType, value);
        params[1] = Slot(kCEPM_UnitTypeTarget, unitB);
        return Record(tier, type, first, second, false, params, 2);
    case kCET_SpawnEvent:
        params[0] = Slot(kCEPM_SpawnEventType, value);
        return Record(tier, type, nullptr, nullptr, false, params, 1);
    case kCET_BeginCalm:
        return Record(tier, type, nullptr, nullptr, false, params, 0);
    case kCET_Idle:
    case kCET_LowHealth:
        if (first == nullptr || facts.MissionOver())
            return true;
        return Record(tier, type, first, nullptr, true, params, 0);
    case kCET_FriendlyFire:
    case kCET_FriendlyFireHit: {
        int32_t head = 0;
        // Both entities must be different ones with a pilot. Only the success of the lookups
        // counts; the head value is overwritten and not used.
        if (first == nullptr || second == nullptr || !facts.PilotHeadType(*first, head) ||
            !facts.PilotHeadType(*second, head) || first == second)
            return true;
        params[0] = Slot(kCEPM_WeaponType, value);
        return Record(tier, type, first, second, true, params, 1);
    }
    case kCET_Killed:
        if (first == nullptr || second == nullptr || !facts.UnitType(*second, unitB))
            return true;
        params[0] = Slot(kCEPM_UnitType, unitB);
        return Record(tier, type, first, second, true, params, 1);
    case kCET_NewEnemyEncounter:
        if (first == nullptr || !facts.UnitType(*first, unitA))
            return true;
        params[0] = Slot(kCEPM_UnitTypeTarget, unitA);
        return Record(tier, type, nullptr, first, false, params, 1);
    case kCET_BaseUnderAttack:
        if (facts.MissionOver())
            return true;
        params[0] = Slot(kCEPM_Mission, facts.MissionType());
        return Record(tier, type, first, nullptr, false, params, 1);
    case kCET_FinalWave:
        return Record(tier, type, nullptr, first, false, params, 0);
    case kCET_TooMuchScrap:
    case kCET_EmplacementNoRoom:
    case kCET_EmplacementNoScrap:
        if (facts.MissionOver())
            return true;
        return Record(tier, type, first, nullptr, false, params, 0);
    default:
        return false;
    }
}

uint32_t ChatterManager::CountPending(int32_t type) const {
    uint32_t count = 0;
    for (uint32_t tier = 0; tier < kTiers; ++tier)
        for (uint32_t i = 0; i < pendingCount[tier]; ++i)
            count += pending[tier][i].type == type ? 1 : 0;
    return count;
}

void ChatterManager::ClearPendingEvents() {
    for (uint32_t tier = 0; tier < kTiers; ++tier) {
        pendingCount[tier] = 0;
        for (ChatterEventRecord& record : pending[tier]) {
            record.type = kCET_INVALID;
            record.speakerIsSubject = false;
            for (ChatterFilterSlot& slot : record.params)
                slot = ChatterFilterSlot{};
        }
    }
}

void ChatterManager::DropQueued() {
    // Clearing only resets counts, types and parameters, so the loop below must still release the
    // entity handles, in unused records too.
    ClearPendingEvents();
    for (uint32_t tier = 0; tier < kTiers; ++tier)
        for (ChatterEventRecord& record : pending[tier]) {
            record.subject.Set(nullptr);
            record.other.Set(nullptr);
        }
    m_queue.Clear();
}

void ChatterManager::PopQueue() {
    if (!m_queue.IsEmpty())
        m_queue.RemoveAt(0);
}

void ChatterManager::Tick(float) {
    for (int32_t& countdown : eventCountdown)
        if (countdown > INT32_MIN)  // stops rather than wrapping to a refusal
            --countdown;
    // A line set to 105 ends on the 106th Tick after it was chosen, when the countdown reaches -1.
    // This runs before the evaluation below, so a line ending now frees the manager within the
    // same tick.
    if (m_hasCurrent && --speakingCountdown < 0) {
        if (!m_queue.IsEmpty()) {
            m_hasCurrent = false;
            currentTier = kIdleTier;
            // Copied out of the array, so the record does not depend on the queue's storage while
            // TrySay runs. PopQueue then removes it whether or not a line was said.
            const ChatterEventRecord first = m_queue[0];
            TrySay(first, 2);
            PopQueue();
        } else if (m_current.reaction) {
            ChatterEventRecord reaction;
            reaction.type = kChatterReactionEvent;
            // A reaction carries the finished line's event type in slot 0 and its speaker in slot
            // 1. The speaker is sent under the unit-type kind, so UnitTypeMatch compares it.
            reaction.params[0] = Slot(kCEPM_EventType, m_current.eventType);
            reaction.params[1] = Slot(kCEPM_UnitType, m_current.speaker);
            // Saved before the reset below, so the reaction runs at the tier of the line it
            // answers.
            const int32_t tier = currentTier;
            m_hasCurrent = false;
            currentTier = kIdleTier;
            TrySay(reaction, tier);
        } else {
            m_hasCurrent = false;
            currentTier = kIdleTier;
        }
    }
    // Counts to below zero: the reset value is 0.3 x 30 = 9, so the next evaluation comes on the
    // tenth tick. The starting value 10 puts the first one on the eleventh.
    if (--evaluationCountdown >= 0)
        return;
    // Only the highest tier holding events is tried. If none of its records yields a line, the
    // lower tiers are not tried instead.
    if (pendingCount[2] > 0) {
        if (m_hasCurrent) {
            for (uint32_t i = 0; i < pendingCount[2]; ++i)
                m_queue.PushBack(pending[2][i]);
        } else {
            TryTier(2);
        }
    } else if (!m_hasCurrent) {
        if (pendingCount[1] > 0)
            TryTier(1);
        else if (pendingCount[0] > 0)
            TryTier(0);
    }
    // Every evaluation starts from empty tiers: events that were not said or queued are forgotten,
    // not retried.
    ClearPendingEvents();
    evaluationCountdown = int32_t(evaluationInterval * float(kTicksPerSecond));
}

void ChatterManager::TryTier(uint32_t tier) {
    // One draw per call, made even for a single pending record, so the number of draws does not
    // depend on how many are waiting.
    const uint32_t draw = SimRandom().Next();
    const uint8_t* row = kPermutations[draw & 3u];
    TraceText("chatter tier %u row %u", tier, draw & 3u);
    for (uint32_t k = 0; k < kTierSize; ++k) {
        const uint32_t index = row[k];
        // Skips entries past the filled part. With three records pending, row 1 (2, 4, 0, 5, 1,
        // ...) tries records 2, 0 and 1.
        if (index >= pendingCount[tier])
            continue;
        if (TrySay(pending[tier][index], int32_t(tier)))
            return;
    }
}

float ChatterManager::ParameterScore(int32_t kind, int32_t v, int32_t l, const bool (&available)[kCES_Num]) {
    Match match = kAny;
    switch (kind) {
    case kCEPM_SpeakerType:
        // Here the line's value l decides first. A commander filter matches any event value, while
        // a marine filter also needs that marine among the available speakers.
        if (l == -1)
            match = kAny;
        else if (l == kCES_Commander)
            match = kExact;
        else if (l >= kCES_Marine1 && l <= kCES_Marine4)
            match = (v == l || v == kCES_AnyMarine || v == -1) && available[l] ? kExact : kReject;
        else
            match = kReject;
        break;
    case kCEPM_UnitType:
    case kCEPM_UnitTypeTarget:
        match = UnitTypeMatch(v, l);
        break;
    case kCEPM_EventType:
        // A reaction line's event-type filter against the finished line's
        // event type, by the unit-type compare.
        match = EqualOrAny(v, l);
        break;
    case kCEPM_WeaponType:
        // The family test comes before equality, so a line for a family base scores in the near
        // range even when v equals l. For a base value b, the event values b, b + 1 and b + 2 all
        // match.
        if (v == -1 || l == -1)
            match = kAny;
        else if (IsWeaponFamilyBase(l) && l <= v && v <= l + 2)
            match = kNear;
        else
            match = v == l ? kExact : kReject;
        break;
    case kCEPM_TheaterType:
        // A boss theater must match exactly: a line whose theater filter is -1 is rejected, though
        // it would fit any other theater.
        if (IsBossTheater(v))
            match = v == l ? kExact : kReject;
        else
            match = PlainMatch(v, l);
        break;
    case kCEPM_HealthLevel:
    case kCEPM_Direction:
    case kCEPM_EmplacementType:
    case kCEPM_IntensityLevel:
    case kCEPM_SpawnEventType:
    case kCEPM_Mission:
        match = PlainMatch(v, l);
        break;
    default:
        return 0.0f;  // no test, no draw
    }
    switch (match) {
    case kAny:
        return SimRandom().FloatInRange(kAnyLo, kAnyHi);
    case kNear:
        return SimRandom().FloatInRange(kNearLo, kNearHi);
    case kExact:
        return SimRandom().FloatInRange(kExactLo, kExactHi);
    default:
        return -1.0f;
    }
}

void ChatterManager::GetAvailableSpeakers(bool (&available)[kCES_Num]) const {
    for (bool& flag : available)
        flag = false;
    // These two are set without looking at the players; only the four marine flags depend on who
    // is in the game.
    available[kCES_AnyMarine] = true;
    available[kCES_Commander] = true;
    const ChatterFacts& facts = GetChatterFacts();
    Entity* players[ChatterFacts::kMaxPlayers] = {};
    const uint32_t count = facts.Players(players);
    for (uint32_t i = 0; i < count && i < ChatterFacts::kMaxPlayers; ++i) {
        int32_t head = 0;
        // The head type is used directly as a speaker index, so both enums must number the marines
        // alike. The range test also keeps the write inside the array.
        if (players[i] != nullptr && facts.PilotHeadType(*players[i], head) && head >= kCES_Marine1 &&
            head <= kCES_Marine4)
            available[head] = true;
    }
}

bool ChatterManager::SpeakerFitsSubject(const Entity& subject, const ChatterCandidate& candidate) const {
    int32_t head = 0;
    // A subject without a pilot fits no line at all, not even one for the commander.
    if (!GetChatterFacts().PilotHeadType(subject, head))
        return false;
    const bool marine = head >= 1 && head <= 4;
    if (marine && candidate.speaker == head)
        return true;
    return candidate.speaker == kCES_Commander || (candidate.speaker == kCES_AnyMarine && marine);
}

Entity* ChatterManager::PickMarineSpeaker(int32_t head) const {
    const ChatterFacts& facts = GetChatterFacts();
    Entity* players[ChatterFacts::kMaxPlayers] = {};
    const uint32_t count = facts.Players(players);
    Entity* qualifying[ChatterFacts::kMaxPlayers] = {};
    uint32_t found = 0;
    for (uint32_t i = 0; i < count && i < ChatterFacts::kMaxPlayers; ++i) {
        Entity* entity = players[i];
        int32_t entityHead = 0;
        if (entity == nullptr || !facts.PilotHeadType(*entity, entityHead) || entityHead != head)
            continue;
        // An entity without a voice component, or one already speaking, is passed over, so the
        // result can be null although a player has this head.
        const CoVoice* voice = entity->GetComponent<CoVoice>();
        if (voice != nullptr && !voice->HasActiveVoiceLine())
            qualifying[found++] = entity;
    }
    // Returns before the draw, which avoids a modulo by zero and leaves the random sequence
    // untouched when nobody qualifies.
    if (found == 0)
        return nullptr;
    return qualifying[SimRandom().Next() % found];
}

bool ChatterManager::TrySay(const ChatterEventRecord& record, int32_t tier) {
    if (record.type < 0 || record.type >= kCET_Num)
        return false;
    Array<ChatterCandidate>& list = m_candidates[record.type];
    const ChatterFacts& facts = GetChatterFacts();
    const int32_t now = facts.CurrentTick();
    // Starting at 0 keeps rejected lines out, since their -1 neither equals nor beats it. A line
    // scoring exactly 0 can still be chosen.
    float best = 0.0f;
    uint32_t ties[kMaxTies];
    uint32_t tieCount = 0;
    bool available[kCES_Num];
    GetAvailableSpeakers(available);
    EntityRef subjectRef = record.subject;
    Entity* subject = subjectRef.Get();
    for (uint32_t c = 0; c < list.Count(); ++c) {
        const ChatterCandidate& candidate = list[c];
        // The difference is taken in 64 bits so it cannot overflow. With an interval of 1350, a
        // line said at tick 1000 is skipped up to tick 2350 and can return at 2351.
        if (int64_t(now) - int64_t(candidate.lastSaidTick) <= int64_t(repeatInterval))
            continue;
        // Priority outweighs all filters together: three slots add at most 4.5, less than the 10
        // points between neighbouring priorities. A priority 2 line scores at least 20, a priority
        // 1 line at most 14.5, so the draws only rank lines of equal priority.
        float score = float(candidate.priority * 10);
        bool fits;
        if (record.speakerIsSubject)
            fits = subject != nullptr && SpeakerFitsSubject(*subject, candidate);
        else
            fits = candidate.speaker >= 0 && candidate.speaker < kCES_Num && available[candidate.speaker];
        if (!fits)
            score = -1.0f;
        // Stops at the first rejection, so later slots make no draw. Filters are indexed with the
        // record's slot count, so kFilterSlots must not be smaller than kSlots.
        for (uint32_t j = 0; j < ChatterEventRecord::kSlots && score != -1.0f; ++j) {
            const float add =
                ParameterScore(record.params[j].kind, record.params[j].value, candidate.filters[j].value, available);
            if (add == -1.0f)
                score = -1.0f;
            else
                score += add;
        }
        TraceText("chatter score %s %08x", candidate.lineCode.GetName(), std::bit_cast<uint32_t>(score));
        // Only the first kMaxTies equal lines in list order take part in the tie draw; a better
        // score starts the list again.
        if (score == best) {
            if (tieCount < kMaxTies)
                ties[tieCount++] = c;
        } else if (score > best) {
            ties[0] = c;
            tieCount = 1;
            best = score;
        }
    }
    if (tieCount == 0)
        return false;
    // Drawn even when only one line is left, so every successful choice uses one draw here.
    const uint32_t n = SimRandom().Next();
    ChatterCandidate& chosen = list[ties[n % tieCount]];
    TraceText("chatter pick %08x of %u", n, tieCount);
    m_current = chosen;
    m_hasCurrent = true;
    // The kind's delay starts once a line is chosen, before it is known whether a speaker can be
    // found.
    eventCountdown[chosen.eventType] = ChatterDelayTicks(eventDelay[chosen.eventType]);

    Entity* speaker = nullptr;
    // The commander speaks his own lines even when the event is bound to its subject, so that case
    // falls through to the last branch.
    if (record.speakerIsSubject && chosen.speaker != kCES_Commander) {
        speaker = subject;
    } else if (chosen.speaker >= kCES_Marine1 && chosen.speaker <= kCES_Marine4) {
        speaker = PickMarineSpeaker(chosen.speaker);
    } else if (chosen.speaker == kCES_Commander) {
        speaker = facts.Commander();
    }
    // Takes back the choice without stamping lastSaidTick, so the line stays eligible and TryTier
    // goes on to the next record.
    if (speaker == nullptr) {
        TraceText("chatter no speaker for %s", chosen.lineCode.GetName());
        m_hasCurrent = false;
        currentTier = kIdleTier;
        return false;
    }
    // m_current is a copy, so the tick is written to both; the list entry is the one the repeat
    // check reads.
    chosen.lastSaidTick = now;
    m_current.lastSaidTick = now;
    currentTier = tier;
    speakingCountdown = kSpeakingTicks;
    TraceText("chatter says %s tier %d", chosen.lineCode.GetName(), tier);

    bool hasVoice = false;
    if (StringTableManager* strings = StringTableManager::Get())
        if (const LineCodeData* data = strings->GetLineCodeData(chosen.lineCode))
            hasVoice = data->GetSoundCue().IsValid();
    CoVoice* voice = speaker->GetComponent<CoVoice>();
    if (voice != nullptr && hasVoice) {
        voice->SayLine(chosen.lineCode, kSLP_ScriptDefault, false, nullptr);
        return true;
    }
    // Shows the line's name with a leading star, cut to 127 characters, for 3 seconds. It still
    // counts as said: the speaking time and the repeat interval run as for a voiced line.
    char text[128];
    std::snprintf(text, sizeof text, "*%s", chosen.lineCode.GetName());
    facts.ShowMissingLine(text, 3.0f);
    return true;
}

}  // namespace Yx
