// Mech item records loaded as the game loads them (munged text entries of
// in-memory resource files, built by the type's reader), with a map-backed
// loot id resolver in place of the rules' master lookup.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "profile/data/achievement_ids.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"

namespace Yx::test {

// The enumerations item records name.
inline void RegisterMechDataEnums() {
    RegisterAllMechItemEnums();
    RegisterInventorySlotsEnum();
    RegisterEmplacementSlotsEnum();
    RegisterChatterEmplacementTypeEnum();
    RegisterAchievementIDTypesEnum();
}

class MechDataFixture : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        RegisterMechDataEnums();
        Ids().clear();
        m_previousResolver = SetLootIdResolver(&ResolveFromMap);
    }
    void TearDown() override {
        SetLootIdResolver(m_previousResolver);
        Ids().clear();
        RsFixture::TearDown();
    }

    // Entries (resource name, text) of one resource file of descriptor's
    // type; each item that loads enters its LootID in the resolver's map.
    void AddRecords(const std::vector<std::pair<std::string, std::string>>& records,
                    Rs_Descriptor& descriptor = MechItem::StaticRsDescriptor()) {
        std::vector<MemRsFile::Entry> entries;
        for (const auto& [name, text] : records)
            entries.emplace_back(name, &descriptor, MungedText(text));
        const std::string file = "records" + std::to_string(m_files++) + ".pack";
        ASSERT_NE(AddFile(file.c_str(), std::move(entries)), nullptr);
        if (&descriptor != &MechItem::StaticRsDescriptor())
            return;
        for (const auto& record : records) {
            const MechItemRef ref = MechItemRef::Resolve(record.first.c_str());
            if (const MechItem* item = ref.Get())
                Ids()[item->lootID] = ref.Value();
        }
    }
    // One item record under name; its reference.
    MechItemRef AddItem(const std::string& name, const std::string& text) {
        AddRecords({{name, text}});
        return MechItemRef::Resolve(name.c_str());
    }

    static std::map<int32_t, uint32_t>& Ids() {
        static std::map<int32_t, uint32_t> ids;
        return ids;
    }

private:
    static MechItemRef ResolveFromMap(int32_t id) {
        const auto found = Ids().find(id);
        return found != Ids().end() ? MechItemRef(found->second) : MechItemRef();
    }

    LootIdResolver m_previousResolver = nullptr;
    uint32_t m_files = 0;
};

}  // namespace Yx::test
