/*
 * Keeps the game's part of a player's profile and moves it between three forms: the text save, the
 * network set-up slot and copies in memory. The text form goes through the attribute list and
 * carries whole arrays, while the network form is a fixed sequence that sends one loadout and one
 * outfit. A slot filled from the network therefore has its element at index 0, which the slot
 * accessors rely on. Campaign queries combine the stored medals with the rules' level list, and
 * adopting another player's progress can also top up the war chest for the loadout taken over.
 */
#include "profile/extended_oxil_profile_data.h"

#include "core/stream.h"
#include "core/trace.h"
#include "game/mechs/data/object_stream_text.h"
#include "net/net_stat_row.h"
#include "net/rules_level_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {

namespace {

// Installed by the initialiser of g_makerInstalled below, before main uses any slot. The type made
// here is the one that the dynamic_cast in Of and Ensure looks for.
SetupExtendedRecord* MakeRecord() { return new ExtendedOxilProfileData(); }

// Every set-up slot of the program carries the game's record.
[[maybe_unused]] const bool g_makerInstalled = (SetExtendedRecordMaker(&MakeRecord), true);

// The level-list positions the next unfinished mission is looked for at.
constexpr uint32_t kCampaignPositions[] = {0, 1, 2, 7};
// The lowest medal is taken over positions 0, 1 and 2; the search for an unfinished mission also
// looks at position 7.
constexpr uint32_t kCampaignLevels = 3;

// Takes an unsigned value so that one comparison covers both ends: a negative medal cast to
// uint32_t is huge and becomes kMMT_None.
MissionMedalTypes MedalOf(uint32_t value) { return value <= uint32_t(kMMT_Gold) ? MissionMedalTypes(value) : kMMT_None; }

// The current element when the index is inside, else the first; null for
// an empty array.
template <typename T>
const T* SentElement(const Array<T>& array, uint32_t index) {
    // Tested first because the fallback to element 0 needs at least one element.
    if (array.IsEmpty())
        return nullptr;
    return &array[index < array.Count() ? index : 0];
}

// Sends a byte telling whether an element follows, then its text. An empty array is thus the
// single byte 0, which ReadSent accepts as a valid result.
template <typename T>
bool WriteSent(Stream& stream, const Array<T>& array, uint32_t index) {
    const T* sent = SentElement(array, index);
    uint8_t has = sent != nullptr ? 1 : 0;
    return stream.SerializeU8(has) && (sent == nullptr || WriteObjectText(const_cast<T&>(*sent), stream));
}

// The array then holds what was sent, current: one record of its own type
// (T::ReadText refuses any other), or none.
template <typename T>
bool ReadSent(Stream& stream, Array<T>& array, uint32_t& index) {
    // Emptied before anything is read, so a failed read leaves no element from an earlier one and
    // an index of 0.
    array.Clear();
    index = 0;
    uint8_t has = 0;
    if (!stream.SerializeU8(has))
        return false;
    if (has == 0)
        return true;
    T record;
    if (!T::ReadText(stream, record))
        return false;
    array.PushBack(record);
    return true;
}

// Writes the count and then a key and a value of 4 bytes each, the layout ReadWords expects.
// Entries go out in the table's own iteration order, so readers must not depend on it.
template <typename Table>
bool WriteWords(Stream& stream, const Table& table) {
    uint32_t count = table.Count();
    if (!stream.SerializeU32(count))
        return false;
    for (const auto& entry : table) {
        uint32_t key = entry.key;
        uint32_t value = uint32_t(entry.value);
        if (!stream.SerializeU32(key) || !stream.SerializeU32(value))
            return false;
    }
    return true;
}

// A count of 8-byte entries refused when the bytes left cannot hold it.
template <typename Each>
bool ReadWords(Stream& stream, Each each) {
    uint32_t count = 0;
    // Multiplied in 64 bits because a count of 0x20000000 times 8 would wrap to 0 in 32 bits and
    // pass. The test comes before the loop, so a false count adds no entries.
    if (!stream.SerializeU32(count) || uint64_t(count) * 8 > stream.BytesLeft())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint32_t value = 0;
        if (!stream.SerializeU32(key) || !stream.SerializeU32(value))
            return false;
        // Entries are handed over as they are read; when a later one fails, the earlier ones
        // remain in the caller's table.
        each(key, value);
    }
    return true;
}

// The current element becomes item; with the index past the array, item is
// appended and becomes the current one.
template <typename T>
void StoreCurrent(Array<T>& items, uint32_t& current, const T& item) {
    if (current < items.Count()) {
        items[current] = item;
        return;
    }
    // The count before the append is the new element's index. With two items and current at 5, the
    // item lands at index 2 and current becomes 2, not 5.
    current = items.Count();
    items.PushBack(item);
}

}  // namespace

YX_RECORD_DEFINE(ExtendedOxilProfileData)

const AttributeList& ExtendedOxilProfileData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ExtendedOxilProfileData, Object>([](AttributeDeclarer<ExtendedOxilProfileData>& d) {
        // patchVersion and trailerWord have no attribute here, so the network form carries them
        // and the text form does not.
        d.Member("PlayedTutorial", &ExtendedOxilProfileData::playedTutorial);
        d.Member("PlayedBeach", &ExtendedOxilProfileData::playedBeach);
        d.Member("PlayedDLC", &ExtendedOxilProfileData::playedDLC);
        d.Member("XP", &ExtendedOxilProfileData::xp);
        d.Member("Gates", &ExtendedOxilProfileData::gates);
        d.Member("WarChest", &ExtendedOxilProfileData::warChest);
        d.Member("Loadouts", &ExtendedOxilProfileData::loadouts);
        d.Member("CurrentLoadoutIndex", &ExtendedOxilProfileData::currentLoadoutIndex);
        d.Member("Outfits", &ExtendedOxilProfileData::outfits);
        d.Member("CurrentOutfitIndex", &ExtendedOxilProfileData::currentOutfitIndex);
        d.Member("Regiment", &ExtendedOxilProfileData::regiment);
        d.Member("m_aCompletedTutorials", &ExtendedOxilProfileData::completedTutorials);
        d.Member("CachedStats", &ExtendedOxilProfileData::cachedStats);
        d.Member("WavesCompleted", &ExtendedOxilProfileData::wavesCompleted);
    });
}

// Null for a null slot, for a slot without a record and for a record of another type, so callers
// need one test for all three.
ExtendedOxilProfileData* ExtendedOxilProfileData::Of(PlayerSetupData* slot) {
    return slot != nullptr ? dynamic_cast<ExtendedOxilProfileData*>(slot->extended.get()) : nullptr;
}

const ExtendedOxilProfileData* ExtendedOxilProfileData::Of(const PlayerSetupData* slot) {
    return slot != nullptr ? dynamic_cast<const ExtendedOxilProfileData*>(slot->extended.get()) : nullptr;
}

// Reads element 0 rather than the current index, because ReadSent and SetSlotLoadout leave a
// slot's record with its one loadout there.
const Loadout* ExtendedOxilProfileData::SlotLoadout(const PlayerSetupData* slot) {
    const ExtendedOxilProfileData* record = Of(slot);
    return record != nullptr && !record->loadouts.IsEmpty() ? &record->loadouts[0] : nullptr;
}

const DriverOutfit* ExtendedOxilProfileData::SlotOutfit(const PlayerSetupData* slot) {
    const ExtendedOxilProfileData* record = Of(slot);
    return record != nullptr && !record->outfits.IsEmpty() ? &record->outfits[0] : nullptr;
}

// The argument must not refer to an element of this record's own loadouts, since they are cleared
// before it is copied in.
void ExtendedOxilProfileData::SetSlotLoadout(const Loadout& loadout) {
    loadouts.Clear();
    loadouts.PushBack(loadout);
    currentLoadoutIndex = 0;
}

void ExtendedOxilProfileData::SetSlotOutfit(const DriverOutfit& outfit) {
    outfits.Clear();
    outfits.PushBack(outfit);
    currentOutfitIndex = 0;
}

// Null when the slot's record is of another type; the cast does not replace that record.
ExtendedOxilProfileData* ExtendedOxilProfileData::Ensure(PlayerSetupData& slot) {
    return dynamic_cast<ExtendedOxilProfileData*>(&slot.EnsureExtended());
}

// The regiment and the completed tutorials are copied here because CopyFrom leaves them out. A new
// field has to be added to CopyFrom or to both this constructor and the assignment.
ExtendedOxilProfileData::ExtendedOxilProfileData(const ExtendedOxilProfileData& other)
    : Object(other), ExtendedProfileData(other), regiment(other.regiment), completedTutorials(other.completedTutorials) {
    CopyFrom(other);
}

ExtendedOxilProfileData& ExtendedOxilProfileData::operator=(const ExtendedOxilProfileData& other) {
    // The test also spares the regiment and the tutorials a self-assignment; CopyFrom has its own
    // guard.
    if (this != &other) {
        CopyFrom(other);
        regiment = other.regiment;
        completedTutorials = other.completedTutorials;
    }
    return *this;
}

// Leaves the regiment and the completed tutorials as they are. CopyFrom starts with this, so they
// survive that call as well.
void ExtendedOxilProfileData::Reset() {
    currentLoadoutIndex = 0;
    currentOutfitIndex = 0;
    loadouts.Clear();
    outfits.Clear();
    warChest.items.Clear();
    warChest.credits = 0;
    xp = 0;
    playedTutorial = false;
    playedBeach = false;
    playedDLC = false;
    gates.Clear();
    wavesCompleted.Clear();
    patchVersion = 0;
    trailerWord = 0;
    cachedStats = Array<uint8_t>(kMEMTAG_Stats);
}

void ExtendedOxilProfileData::CopyFrom(const SetupExtendedRecord& other) {
    const auto* own = dynamic_cast<const ExtendedOxilProfileData*>(&other);
    // Must come before Reset, which would otherwise wipe the very data about to be copied.
    if (own == this)
        return;
    Reset();
    // A record of another type has nothing to copy, so this one stays in its reset state.
    if (own == nullptr)
        return;
    currentLoadoutIndex = own->currentLoadoutIndex;
    loadouts = own->loadouts;
    currentOutfitIndex = own->currentOutfitIndex;
    outfits = own->outfits;
    warChest = own->warChest;
    xp = own->xp;
    playedTutorial = own->playedTutorial;
    playedBeach = own->playedBeach;
    playedDLC = own->playedDLC;
    gates = own->gates;
    wavesCompleted = own->wavesCompleted;
    patchVersion = own->patchVersion;
    trailerWord = own->trailerWord;
    cachedStats = own->cachedStats;
}

// ---- The network form.

bool ExtendedOxilProfileData::Write(Stream& stream) const {
    // The values are copied to locals because the stream's Serialize calls take writable
    // references and this method is const. The order below is the format: loadout, outfit, xp,
    // gates, credits, patch version, beach flag, waves, trailer. Read must follow it step by step.
    uint32_t words[] = {xp, warChest.credits, patchVersion};
    uint8_t beach = playedBeach ? 1 : 0;
    uint32_t trailer = trailerWord;
    return WriteSent(stream, loadouts, currentLoadoutIndex) && WriteSent(stream, outfits, currentOutfitIndex) &&
           stream.SerializeU32(words[0]) && WriteWords(stream, gates) && stream.SerializeU32(words[1]) &&
           stream.SerializeU32(words[2]) && stream.SerializeU8(beach) && WriteWords(stream, wavesCompleted) &&
           stream.SerializeU32(trailer);
}

// Fields outside the network form, such as the regiment, the war chest's items and the tutorial
// flag, keep their values. On failure the record holds whatever was read up to that point, so the
// caller has to act on the result.
bool ExtendedOxilProfileData::Read(Stream& stream) {
    if (!ReadSent(stream, loadouts, currentLoadoutIndex) || !ReadSent(stream, outfits, currentOutfitIndex))
        return false;
    gates.Clear();
    wavesCompleted.Clear();
    uint8_t beach = 0;
    // The chain stops at the first failure, leaving the later fields unread.
    const bool read =
        stream.SerializeU32(xp) &&
        ReadWords(stream, [this](uint32_t key, uint32_t medal) { gates.Set(key, MedalOf(medal)); }) &&
        stream.SerializeU32(warChest.credits) && stream.SerializeU32(patchVersion) && stream.SerializeU8(beach) &&
        ReadWords(stream, [this](uint32_t key, uint32_t waves) { wavesCompleted.Set(key, waves); }) &&
        stream.SerializeU32(trailerWord);
    // The local starts at 0, so a read that fails before reaching the flag clears playedBeach.
    playedBeach = beach != 0;
    return read;
}

// ---- The text form.

bool ExtendedOxilProfileData::WriteText(TextOutputDataStream& stream) const {
    if (!stream.BeginRecord(StaticType().GetName()))
        return false;
    const bool ok = WriteAttributes(stream, this, GetAttributeList());
    // The record is closed even when an attribute failed, and the failure is still reported
    // through ok.
    stream.EndRecord();
    return ok;
}

bool ExtendedOxilProfileData::ReadText(TextInputDataStream& stream) {
    // The result is kept until the medals have been checked, so the check also covers the entries
    // of a failed read.
    const bool ok = ReadStructAttributes(stream, *this);
    // A medal the save cannot hold counts as none.
    for (auto& entry : gates)
        entry.value = MedalOf(uint32_t(entry.value));
    return ok;
}

// ---- Campaign progress.

int32_t ExtendedOxilProfileData::GetGateMedal(uint32_t levelId, uint32_t missionId) const {
    // A mission without an entry reads as 0, the same as one without a medal, which the campaign
    // queries below rely on.
    const MissionMedalTypes* medal = gates.Find(GateKey(levelId, missionId));
    return medal != nullptr ? int32_t(*medal) : 0;
}

// A medal can rise but not fall, so replaying a mission with a worse result keeps the better one.
// A medal of 0 for an unknown mission adds no entry.
void ExtendedOxilProfileData::RaiseGateMedal(uint32_t levelId, uint32_t missionId, int32_t medal) {
    if (medal > GetGateMedal(levelId, missionId))
        gates.Set(GateKey(levelId, missionId), MissionMedalTypes(medal));
}

int32_t ExtendedOxilProfileData::GetLowestCampaignMedal() const {
    const RulesLevelList& list = GetRulesLevelList();
    // Starts at the top, so the answer is gold when none of the levels or missions can be found.
    // Survival missions count here, unlike in FindNextUnfinishedMission.
    int32_t lowest = kMMT_Gold;
    for (uint32_t position = 0; position < kCampaignLevels; ++position) {
        RulesLevelInfo level;
        if (!list.FindLevel(list.LevelIdAt(position), level))
            continue;
        for (uint32_t missionId : level.missionIds) {
            RulesMissionInfo mission;
            if (!list.FindMission(level.levelId, missionId, mission))
                continue;
            const int32_t medal = GetGateMedal(level.levelId, mission.missionId);
            if (medal < lowest)
                lowest = medal;
            // Nothing can usefully lower a 0, so the remaining missions are not looked up.
            if (lowest == 0)
                return 0;
        }
    }
    return lowest;
}

// True with the ids of the first mission without a medal, in list order. When all have one, it
// answers false and the ids name the last mission examined. When no mission qualifies at all, it
// answers true with both ids 0, so a caller must check for that.
bool ExtendedOxilProfileData::FindNextUnfinishedMission(uint32_t& levelId, uint32_t& missionId) const {
    levelId = 0;
    missionId = 0;
    bool foundAny = false;
    const RulesLevelList& list = GetRulesLevelList();
    for (uint32_t position : kCampaignPositions) {
        RulesLevelInfo level;
        if (!list.FindLevel(list.LevelIdAt(position), level))
            continue;
        for (uint32_t id : level.missionIds) {
            RulesMissionInfo mission;
            if (!list.FindMission(level.levelId, id, mission) || mission.survival)
                continue;
            // Set before the medal is tested, which is how the last mission's ids remain after a
            // search that finds nothing unfinished.
            levelId = level.levelId;
            missionId = mission.missionId;
            foundAny = true;
            if (GetGateMedal(levelId, missionId) == 0)
                return true;
        }
    }
    return !foundAny;
}

// ---- Loadouts and outfits.

const Loadout* ExtendedOxilProfileData::CurrentLoadout() const {
    // An index outside the array gives null; there is no fallback to the first element as in
    // SentElement.
    return currentLoadoutIndex < loadouts.Count() ? &loadouts[currentLoadoutIndex] : nullptr;
}

const DriverOutfit* ExtendedOxilProfileData::CurrentOutfit() const {
    return currentOutfitIndex < outfits.Count() ? &outfits[currentOutfitIndex] : nullptr;
}

void ExtendedOxilProfileData::StoreCurrentLoadout(const Loadout& loadout) {
    StoreCurrent(loadouts, currentLoadoutIndex, loadout);
}

void ExtendedOxilProfileData::StoreCurrentOutfit(const DriverOutfit& outfit) {
    StoreCurrent(outfits, currentOutfitIndex, outfit);
}

// Replaces the xp, medals and waves instead of merging them, so a better medal held here is lost.
// Mode 1 also takes over the other's current loadout, if it has one, and grants the items it
// needs; other modes leave loadouts and chest alone.
void ExtendedOxilProfileData::AdoptProgress(const ExtendedOxilProfileData* other, int32_t mode) {
    if (other == nullptr || other == this)
        return;
    xp = other->xp;
    gates = other->gates;
    wavesCompleted = other->wavesCompleted;
    if (mode != 1)
        return;
    if (const Loadout* loadout = other->CurrentLoadout()) {
        const Loadout copy = *loadout;
        StoreCurrentLoadout(copy);
        GrantLoadoutItems(copy);
    }
}

void ExtendedOxilProfileData::GrantLoadoutItems(const Loadout& loadout) {
    // The held count of id, 0 without an entry; unsigned, so an unlimited
    // entry (a negative count) always holds enough.
    const auto entryOf = [this](int32_t id) -> const PlayerWarchestItem* {
        for (const PlayerWarchestItem& entry : warChest.items)
            if (entry.item == id)
                return &entry;
        return nullptr;
    };
    const auto held = [&entryOf](int32_t id) {
        const PlayerWarchestItem* entry = entryOf(id);
        return entry != nullptr ? uint32_t(entry->count) : 0u;
    };
    // Legs and chassis need an entry of any count, so they are added only when the chest has none.
    for (const int32_t part : {loadout.legsID, loadout.chassisID})
        if (entryOf(part) == nullptr)
            WarChest::AddItem(warChest, part, false);
    // Each use raises the item's counter; the chest is topped up to it.
    HashTable<int32_t, uint32_t> uses(kMEMTAG_TitleMisc);
    // Counts one use of id and adds the shortfall. With one item held and two slots using it, the
    // first use needs 1 and adds nothing, and the second needs 2 and adds one.
    const auto use = [&](int32_t id) {
        uint32_t* counted = uses.Find(id);
        const uint32_t need = counted != nullptr ? ++*counted : 1u;
        if (counted == nullptr)
            uses.Set(id, need);
        // have is counted locally, so the loop ends after need - have calls whatever AddItem does
        // to the entry. A count of -1 reads as 4294967295 and adds nothing.
        for (uint32_t have = held(id); have < need; ++have)
            WarChest::AddItem(warChest, id, false);
    };
    for (const auto& group : loadout.items.groups)
        for (const ItemSlot& slot : group.value)
            if (slot.status == kSS_Valid)
                use(slot.item);
    // Emplacements are counted afresh: an item used once in a slot and once as an emplacement
    // needs one held, not two.
    uses.Clear();
    for (const auto& entry : loadout.emplacements)
        use(entry.value);
}

// ---- The statistics cache.

void ExtendedOxilProfileData::CacheStats(const NetStatRowList& rows) {
    // Dropped before serialising, so a failure leaves an empty cache rather than outdated
    // statistics.
    cachedStats = Array<uint8_t>(kMEMTAG_Stats);
    ArrayWriter writer(kMEMTAG_Stats);
    // Serialize handles both directions and is therefore not const, though here it is given a
    // writer.
    if (!const_cast<NetStatRowList&>(rows).Serialize(writer)) {
        Trace::Printf(TT_Net, TL_Warning, "ExtendedOxilProfileData: the statistics (%u rows) are not cached",
                      rows.rows.Count());
        return;
    }
    cachedStats = std::move(writer.Bytes());
}

// All or nothing: bytes left over after the rows mean the cache does not match the format, and the
// rows are cleared just as after a failed read. An empty cache gives empty rows.
void ExtendedOxilProfileData::RestoreStats(NetStatRowList* rows) const {
    if (rows == nullptr)
        return;
    rows->Clear();
    if (cachedStats.IsEmpty())
        return;
    MemReader reader(cachedStats.Data(), cachedStats.Count());
    if (!rows->Serialize(reader) || reader.BytesLeft() != 0)
        rows->Clear();
}

}  // namespace Yx
