// ExtendedOxilProfileData: the game's part of the player's profile, the one
// record of it in the program. The local profile keeps one (saved as text in
// "extend"); the session keeps a copy per player slot, built from what that
// player sends (message 27) and written alike on every peer by the mission
// results, which is the only copy the Game world reads.
//
// It holds the campaign progress (medals and waves per mission under the
// gate key, experience), three progress flags, the war chest, the stored
// mech loadouts and pilot outfits with the current ones, the regiment, the
// lobby tutorials shown and the last downloaded statistics.
//
// Two forms: the text form (every reflected field, in declaration order)
// and the network form, which carries only what other players need. The
// network form is read from peers: every count and length is checked
// against the bytes left and a loadout or outfit text parses only as its
// own type. Tables iterate in the engine HashTable's slot order, which is
// the same on every build for the same inserts.
//
// A current index may lie past its array (an empty array has index 0):
// every reader of the current loadout or outfit checks it. Copies are deep.
// Main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/stat_table.h"
#include "net/setup_data.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "profile/regiment_manager.h"

namespace Yx {

struct NetStatRowList;

// The engine's extended record: the interface the session and the profile
// call without knowing the game's fields.
using ExtendedProfileData = SetupExtendedRecord;

// A mission's key in Gates and WavesCompleted: the level id in the high 16
// bits, the mission id's low 16 bits in the low ones.
constexpr uint32_t GateKey(uint32_t levelId, uint32_t missionId) { return (levelId << 16) | (missionId & 0xffffu); }

class ExtendedOxilProfileData : public Object, public ExtendedProfileData {
    YX_RECORD_DECLARE(ExtendedOxilProfileData)
public:
    static const AttributeList& GetAttributeList();

    // The set-up slot's record when it is this kind, else null.
    static ExtendedOxilProfileData* Of(PlayerSetupData* slot);
    static const ExtendedOxilProfileData* Of(const PlayerSetupData* slot);
    // The player's choice a set-up slot carries: the first loadout and
    // outfit of its record (a received record holds one of each); null
    // without the record or with none.
    static const Loadout* SlotLoadout(const PlayerSetupData* slot);
    static const DriverOutfit* SlotOutfit(const PlayerSetupData* slot);
    // The record then holds only the given one, current.
    void SetSlotLoadout(const Loadout& loadout);
    void SetSlotOutfit(const DriverOutfit& outfit);
    // The slot's record, made when absent; null when the slot makes
    // another kind.
    static ExtendedOxilProfileData* Ensure(PlayerSetupData& slot);

    ExtendedOxilProfileData() = default;
    ExtendedOxilProfileData(const ExtendedOxilProfileData& other);
    ExtendedOxilProfileData& operator=(const ExtendedOxilProfileData& other);

    // ---- The engine's operations.
    // Everything but Regiment and the completed tutorials to its default.
    void Reset() override;
    // Reset, then every field of other but Regiment and the completed
    // tutorials (nothing more when other is not this kind).
    void CopyFrom(const SetupExtendedRecord& other) override;
    // The network form.
    bool Write(Stream& stream) const override;
    // False, with one warning, for a form that is cut, names counts or
    // lengths past its bytes, or carries a loadout or outfit that does not
    // read as one; the record is then partly read (the session reads into
    // a fresh record and drops it).
    bool Read(Stream& stream) override;
    // The text form: the record headed by its type name.
    bool WriteText(TextOutputDataStream& stream) const override;
    // The fields the text names; the others keep their values.
    bool ReadText(TextInputDataStream& stream) override;

    // ---- Campaign progress.
    // The medal stored for the mission, 0 when none.
    int32_t GetGateMedal(uint32_t levelId, uint32_t missionId) const;
    // Stores medal when it is greater than the stored one.
    void RaiseGateMedal(uint32_t levelId, uint32_t missionId, int32_t medal);
    // The lowest medal over the missions of the first three levels of the
    // level list; 3 (Gold) without any.
    int32_t GetLowestCampaignMedal() const;
    // The first campaign mission (positions 0, 1, 2 and 7 of the level
    // list, survival missions left out) without a medal: true with it. With
    // a medal on every one, false with the last; true with zeros when there
    // is none to check.
    bool FindNextUnfinishedMission(uint32_t& levelId, uint32_t& missionId) const;

    // ---- Loadouts and outfits (null when the current index is outside).
    const Loadout* CurrentLoadout() const;
    const DriverOutfit* CurrentOutfit() const;
    // Assigns at the current index, or appends and makes it current.
    void StoreCurrentLoadout(const Loadout& loadout);
    void StoreCurrentOutfit(const DriverOutfit& outfit);
    // Experience, medals and waves of other; with mode 1 also its current
    // loadout, stored and its items granted. Nothing without other.
    void AdoptProgress(const ExtendedOxilProfileData* other, int32_t mode);
    // The war chest then holds the loadout's legs and chassis and every item
    // as many times as its valid slots use it (emplacements apart).
    void GrantLoadoutItems(const Loadout& loadout);

    // ---- The statistics cache (the row list's byte form).
    // Empties CachedStats, then stores the list; a list the writer refuses
    // stores nothing (logged).
    void CacheStats(const NetStatRowList& rows);
    // Nothing for null; else empties rows and reads them back from the
    // cache. A cache that does not read leaves rows empty.
    void RestoreStats(NetStatRowList* rows) const;

    // Reflected, in this order (the text form's).
    bool playedTutorial = false;  // PlayedTutorial
    bool playedBeach = false;     // PlayedBeach
    bool playedDLC = false;       // PlayedDLC
    uint32_t xp = 0;              // XP
    HashTable<uint32_t, MissionMedalTypes> gates{kMEMTAG_TitleMisc};  // Gates, by gate key
    PlayerWarChest warChest;                                          // WarChest
    Array<Loadout> loadouts{kMEMTAG_TitleMisc};                       // Loadouts
    uint32_t currentLoadoutIndex = 0;                                 // CurrentLoadoutIndex
    Array<DriverOutfit> outfits{kMEMTAG_TitleMisc};                   // Outfits
    uint32_t currentOutfitIndex = 0;                                  // CurrentOutfitIndex
    RegimentManager regiment;                                         // Regiment
    HashTable<Name, bool> completedTutorials{kMEMTAG_TitleMisc};      // m_aCompletedTutorials
    Array<uint8_t> cachedStats = Array<uint8_t>(kMEMTAG_Stats);       // CachedStats
    HashTable<uint32_t, uint32_t> wavesCompleted{kMEMTAG_TitleMisc};  // WavesCompleted, by gate key
    // Not reflected; carried in the network form only.
    uint32_t patchVersion = 0;
    uint32_t trailerWord = 0;
};

}  // namespace Yx
