// Map 1 and its two missions as data/Gameplay/Levels/Levels.Lvls gives them
// (the application's tests read the list itself): mission 1 the end-to-end
// defense, mission 2 the strike on its forward relay ("E2E/Collapse"), both
// on the end-to-end level, the map's own level the sample's; and the lobby,
// map 4.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include "net/rules_level_list.h"

namespace Yx::test {

class SampleLevelList : public RulesLevelList {
public:
    String LevelPath(int32_t mapId, int32_t missionId) const override {
        if (mapId == 4)
            return String("Worlds/Lobby/Lobby.LevelData");
        if (mapId != 1)
            return String();
        return String(missionId == 1 || missionId == 2 ? "Worlds/E2E/E2E.LevelData"
                                                       : "Worlds/Sample/Sample.LevelData");
    }
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        level.resourcePath = LevelPath(int32_t(levelId), -1);
        if (levelId == 1) {
            level.missionIds.PushBack(1);
            level.missionIds.PushBack(2);
        }
        return levelId == 1;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override {
        if (levelId != 1 || (missionId != 1 && missionId != 2))
            return false;
        mission.missionId = missionId;
        mission.resourcePathOverride = "Worlds/E2E/E2E.LevelData";
        mission.luaScriptOverride = missionId == 1 ? "E2E/Defend" : "E2E/Collapse";
        mission.playerStart = 0;
        mission.storySet = 0;
        mission.xpValue = 100;
        mission.gold = 90;
        mission.silver = 50;
        return true;
    }
};

}  // namespace Yx::test
