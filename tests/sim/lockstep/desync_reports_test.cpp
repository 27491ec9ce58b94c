/*
 * Feeds hand-made checksum reports to CompareDesyncReports and checks the text it writes and
 * whether it accepts them. SevenTransforms supplies a world with seven components of one type and
 * builds reports that fit it. Compare runs the comparison and hands back the text, and a test
 * alters single words of a report to reach the failing cases.
 */
#include "sim/lockstep/desync_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// Seven entities with a transform each, in a world other than the Game
// world (whose handle table later tests read).
struct SevenTransforms {
    SevenTransforms() : world(WORLD_Debug), domain(Name::Intern("ReportDomain")) {
        world.Init();
        for (int i = 0; i < 7; ++i) {
            Entity* entity = Entity::Create(Name::Intern(("E" + std::to_string(i)).c_str()), &world, &domain);
            entity->AddComponent(new CoTransform);
            entities.push_back(entity);
        }
        // Finds the list that holds the transforms by its count of seven, so the tests do not
        // depend on the order in which types are numbered.
        for (uint32_t i = 0; i < world.ListCount(); ++i)
            if (world.TypeList(i).Count() == 7)
                bucket = i;
    }
    // The body runs before the members are destroyed, so the entities go while their world and
    // domain still exist.
    ~SevenTransforms() {
        for (Entity* entity : entities)
            entity->Destroy();
        world.ProcessDestroyList();
    }

    // T + 1, then the bucket's entry with count hashes (base + position).
    Array<uint32_t> Report(uint32_t count, uint32_t changed = ~0u) const {
        // Report(7, 3) gives T + 1, bucket + 1, 7 and then 100, 101, 102, 104, 104, 105, 106: the
        // hash at position 3 is one higher. The default for changed matches no position.
        Array<uint32_t> report(kMEMTAG_Network);
        report.PushBack(world.ListCount() + 1);
        report.PushBack(bucket + 1);
        report.PushBack(count);
        for (uint32_t i = 0; i < count; ++i)
            report.PushBack(100 + i + (i == changed ? 1 : 0));
        return report;
    }

    SimWorld world;
    Domain domain;
    std::vector<Entity*> entities;
    uint32_t bucket = 0;
};

// The 5 is the value that the scalar test later reads back as g_SimRand.
std::string Compare(SevenTransforms& w, const Array<uint32_t>& a, const Array<uint32_t>& b, bool* ok = nullptr) {
    String out;
    const bool compared = CompareDesyncReports(out, w.world, 5, a, b, nullptr);
    if (ok != nullptr)
        *ok = compared;
    return out.CStr();
}

TEST(DesyncReports, ABucketListsTheDifferingComponentsByPosition) {
    SevenTransforms w;
    // The bucket number takes two columns. The rule then has 11 characters including the line
    // break, so 70 dashes fill the line to 80.
    const std::string rule = "\nBucket " + std::string(w.bucket < 10 ? " " : "") + std::to_string(w.bucket) + " ";
    const std::string dashes(80 - rule.size() + 1, '-');
    bool ok = false;
    EXPECT_EQ(Compare(w, w.Report(7), w.Report(7, 3), &ok), rule + dashes + "\n\t3: E3: CoTransform");
    EXPECT_TRUE(ok);
    // Fewer entries than local components: the rest are extra.
    EXPECT_EQ(Compare(w, w.Report(5), w.Report(5)),
              rule + dashes + "\n\t<Extra> 5: E5: CoTransform\n\t<Extra> 6: E6: CoTransform");
    // More: the entries beyond the local components are left over.
    EXPECT_EQ(Compare(w, w.Report(9), w.Report(9)), rule + dashes + "\n\tLeftover checksum entries: 2");
}

TEST(DesyncReports, ReportsThatCannotBeComparedFail) {
    SevenTransforms w;
    Array<uint32_t> empty(kMEMTAG_Network);
    Array<uint32_t> otherLength = w.Report(7);
    otherLength[0] += 1;
    Array<uint32_t> shortCount = w.Report(7);
    shortCount[2] = 50;  // more hashes than the report holds
    Array<uint32_t> otherEntry = w.Report(7);
    otherEntry[1] = 0;
    Array<uint32_t> unknownEntry = w.Report(0);
    unknownEntry[1] = w.world.ListCount() + 6;
    const struct {
        const char* name;
        const Array<uint32_t>& a;
    } cases[] = {{"empty", empty},
                 {"first word", otherLength},
                 {"short section", shortCount},
                 {"entries part", otherEntry},
                 {"no such entry", unknownEntry}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so that the check below passes only if the comparison itself reports
        // failure.
        bool ok = true;
        // The unknown entry stands in both reports, because against the intact one it would
        // already fail as a difference. The other cases are compared with an intact report.
        Compare(w, c.a, c.name == std::string("no such entry") ? c.a : w.Report(7), &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(DesyncReports, ScalarEntriesNameTheLocalValues) {
    SevenTransforms w;
    Array<uint32_t> report(kMEMTAG_Network);
    const uint32_t lists = w.world.ListCount();
    // These entries lie beyond the type lists: T + 3 gives the world time and T + 5 the random
    // value. The reports are equal, yet both lines are written, with the values of this side.
    for (uint32_t word : {lists + 1, lists + 3, lists + 5})
        report.PushBack(word);
    EXPECT_EQ(Compare(w, report, report), "\nWorld Time: 0\ng_SimRand: 5");
}

}  // namespace
}  // namespace Yx
