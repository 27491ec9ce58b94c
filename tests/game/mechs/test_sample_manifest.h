// The records of data/packs/Game.manifest of some resource types, read from
// data/ as memory-file entries, and the enumerations mech records name.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/mechs/data/mech_item_enums.h"
#include "profile/data/achievement_ids.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"

namespace Yx::test {

inline void RegisterMechRecordEnums() {
    RegisterAllMechItemEnums();
    RegisterInventorySlotsEnum();
    RegisterEmplacementSlotsEnum();
    RegisterChatterEmplacementTypeEnum();
    RegisterAchievementIDTypesEnum();
}

// Appends the manifest's records whose type is in types (each source a
// "record:../" path whose text exists).
inline void AddSampleManifestEntries(const std::set<std::string>& types, std::vector<MemRsFile::Entry>& entries) {
    std::istringstream manifest(SampleText("packs/Game.manifest"));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, type, kind, source;
        if (line.empty() || line[0] == '#' || !(fields >> name >> type >> kind >> source) || types.count(type) == 0)
            continue;
        ASSERT_EQ(source.rfind("record:../", 0), 0u) << line;
        const std::string text = SampleText(source.substr(10).c_str());
        ASSERT_FALSE(text.empty()) << source;
        entries.emplace_back(name, Rs_FindDescriptor(type.c_str()), MungedText(text));
    }
}

}  // namespace Yx::test
