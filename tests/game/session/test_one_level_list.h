// A level list of level 1 with missions 1 and 2, installed as the rules'
// level list while it lives.
#pragma once
#include "net/rules_level_list.h"

namespace Yx::test {

// Install and restore work as a stack: an instance made while another lives must be destroyed
// first, or the older list's pointer is put back out of order.
class OneLevelList final : public RulesLevelList {
public:
    OneLevelList() { m_previous = SetRulesLevelList(this); }
    ~OneLevelList() override { SetRulesLevelList(m_previous); }
    OneLevelList(const OneLevelList&) = delete;
    OneLevelList& operator=(const OneLevelList&) = delete;

    bool FindLevel(uint32_t id, RulesLevelInfo& out) const override {
        if (id != 1)
            return false;
        // Starts from a fresh record so that mission ids already in the caller's one are not kept
        // beside 1 and 2; a refused id leaves the record untouched.
        out = RulesLevelInfo();
        out.levelId = 1;
        out.missionIds.PushBack(1);
        out.missionIds.PushBack(2);
        return true;
    }
    bool FindMission(uint32_t id, uint32_t mission, RulesMissionInfo& out) const override {
        if (id != 1 || (mission != 1 && mission != 2))
            return false;
        out = RulesMissionInfo();
        out.missionId = mission;
        return true;
    }
    uint32_t LevelCount() const override { return 1; }
    uint32_t LevelIdAt(uint32_t index) const override { return index == 0 ? 1 : 0; }
    // Accepts 0 as well as 1, though FindLevel refuses 0.
    bool Contains(uint32_t id) const override { return id == 0 || id == 1; }

private:
    const RulesLevelList* m_previous = nullptr;
};

}  // namespace Yx::test
