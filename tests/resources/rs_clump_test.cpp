/*
 * Checks how clump files become lists of resource references and how instances of those clumps
 * hold, request and load their members. The fixture mounts an in-memory pack of small resources
 * together with the bytes of a prebuilt clumps file; a test then loads the clump tables and makes
 * instances by name, by key or from text. The clump tables and the switch query outlive a single
 * test, so a pack has to be mounted before the tables are loaded, and TearDown clears both before
 * the base fixture goes. Expected references come from resolving the same names directly.
 */
#include "resources/rs_clump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resources/rs_blob.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A type with an extension, so that a clump named "….tlvl" is keyed by the
// resource of that name.
Rs_Descriptor& LevelType() {
    // The static reference makes registration happen once, on the first call. The descriptor is
    // allocated and never freed, so the reference stays valid until the program ends.
    static Rs_Descriptor& d = []() -> Rs_Descriptor& {
        auto* descriptor = new Rs_Descriptor{
            "TestClumpLevel", ".tlvl", "test level", 4, kRsCategoryWorld, 0, 0, kRsKindBinary, &test::TestManager()};
        descriptor->ready = true;
        return Rs_Descriptor::Register(*descriptor, nullptr, nullptr, nullptr);
    }();
    return d;
}

// A file that cannot be opened gives an empty string rather than an error, which is why the first
// test checks the size before it looks at the bytes.
std::string BuiltClumps(const char* base) {
    std::ifstream in(std::string(YX_TEST_PACK_ROOT) + "/Clumps/" + base + ".Clumps", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Global because the switch query is a plain function pointer and can carry no state of its own.
// SetUp turns it back on, so a test that clears it does not affect the next one.
bool g_usePacks = true;
bool PackSwitch(const char* name) { return g_usePacks && std::string(name) == "UsePackfiles"; }

class RsClumpTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // Called for its side effect: the type has to be registered before a clump keyed by a
        // .tlvl name is read.
        LevelType();
        previousSwitch = Rs_InstanceMgr::SetSwitchQuery(&PackSwitch);
        g_usePacks = true;
    }
    void TearDown() override {
        // The clump tables go first, while the manager and the mounted files of the base fixture
        // still exist.
        RsClump::Shutdown();
        Rs_InstanceMgr::SetSwitchQuery(previousSwitch);
        test::RsFixture::TearDown();
    }

    // m0..m7 (m6 fails to build), the Arena level and the clumps file.
    void MountMain(const std::string& clumps) {
        std::vector<test::MemRsFile::Entry> entries;
        // Each resource holds its own number as text, so m3 holds "3". m6 holds "x" instead, which
        // gives the tests a member that resolves by name but cannot be built.
        for (int i = 0; i < 8; ++i)
            entries.push_back({"m" + std::to_string(i), &test::PlainType(), i == 6 ? "x" : std::to_string(i)});
        entries.push_back({"Data/Levels/Arena.tlvl", &LevelType(), "40"});
        entries.push_back({kRsMainClumpsName, &Blob::StaticRsDescriptor(), clumps});
        // A failed ASSERT in a helper returns from the helper only; the calling test runs on and
        // fails at its own later checks.
        ASSERT_NE(AddFile("pack", entries), nullptr);
    }
    // Resolves the name only and loads nothing, so it gives a value for m6 too.
    uint32_t Ref(const std::string& name) { return Rs_ResolveName(name.c_str(), test::PlainType()); }
    std::vector<uint32_t> Members(const RsClumpInstance& instance) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < instance.MemberCount(); ++i)
            out.push_back(instance.Member(i).Value());
        return out;
    }

    RsSwitchQuery previousSwitch = nullptr;
};

TEST_F(RsClumpTest, MainClumpsGivesRangesKeysAndDropsBadClumps) {
    const std::string bytes = BuiltClumps("main");
    ASSERT_GT(bytes.size(), 4u);
    // The explicit length keeps the leading zero byte; without it the expected string would be
    // empty.
    ASSERT_EQ(bytes.substr(0, 3), std::string("\0~k", 3));
    MountMain(bytes);
    test::TraceCapture trace;
    ASSERT_TRUE(RsClump::LoadMainClumps());
    EXPECT_TRUE(trace.Contains("2 member(s)"));
    EXPECT_TRUE(trace.Contains("clump 5 of"));
    EXPECT_TRUE(trace.Contains("clump 6 of"));
    EXPECT_TRUE(trace.Contains("'Data/Levels/Missing.tlvl' names no resource"));
    // Level1, Menu, Arena (keyed) and Odd.
    EXPECT_EQ(RsClump::ClumpCount(), 4u);

    // The file spells this name Level1, so the lookup ignores case.
    const RsClump* level = RsClump::Find("LEVEL1");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->memberCount, 4u);
    std::vector<uint32_t> members;
    for (uint32_t i = 0; i < level->memberCount; ++i)
        members.push_back(RsClump::GetMember(*level, i).Value());
    EXPECT_EQ(members, (std::vector<uint32_t>{Ref("m3"), Ref("m4"), Ref("m5"), Ref("m7")}));
    // Four members have the indices 0 to 3. Index 4 is one past the end and gives an invalid
    // reference, not a read beyond the range.
    EXPECT_FALSE(RsClump::GetMember(*level, 4).IsValid());

    const uint32_t arena = Rs_ResolveName("Data/Levels/Arena.tlvl", LevelType());
    const RsClump* keyed = RsClump::FindByKey(RsRefBase(arena));
    ASSERT_NE(keyed, nullptr);
    // A clump keyed by a resource carries no name, so the name lookup below cannot find it and
    // FindByKey is the way in.
    EXPECT_EQ(keyed->name, nullptr);
    EXPECT_EQ(RsClump::Find("Data/Levels/Arena.tlvl"), nullptr);

    // Members with bad indices or an unknown type are null.
    const RsClump* odd = RsClump::Find("Odd");
    ASSERT_NE(odd, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(RsClump::GetMember(*odd, i).IsValid());

    std::unique_ptr<RsClumpInstance> byName(RsClumpInstance::CreateByName("level1"));
    ASSERT_NE(byName, nullptr);
    // The instance reports the name as the caller spelled it, not the spelling in the file.
    EXPECT_STREQ(byName->Name(), "level1");
    EXPECT_EQ(byName->MemberCount(), 4u);
    std::unique_ptr<RsClumpInstance> byKey(RsClumpInstance::Create(RsRefBase(arena)));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(Members(*byKey), std::vector<uint32_t>{Ref("m1")});
    EXPECT_EQ(RsClumpInstance::CreateByName("Nothing"), nullptr);
    // m0 is a valid resource, but no clump is keyed by it, so there is nothing to make an instance
    // of.
    EXPECT_EQ(RsClumpInstance::Create(RsRefBase(Ref("m0"))), nullptr);
}

// The rig type of this binary's registry: the tests stand in for the
// animation library's.
Rs_Descriptor& RigType() {
    static Rs_Descriptor& d = []() -> Rs_Descriptor& {
        auto* descriptor = new Rs_Descriptor{"Rig", "Rig",         "test rig",          4, kRsCategoryWorld, 0x110,
                                             3,     kRsKindBinary, &test::TestManager()};
        descriptor->ready = true;
        return Rs_Descriptor::Register(*descriptor, nullptr, nullptr, nullptr);
    }();
    return d;
}

TEST_F(RsClumpTest, BindposeMembersAreRigs) {
    std::vector<test::MemRsFile::Entry> entries{
        {"r0", &RigType(), "5"}, {kRsMainClumpsName, &Blob::StaticRsDescriptor(), BuiltClumps("bindpose")}};
    ASSERT_NE(AddFile("pack", entries), nullptr);
    ASSERT_TRUE(RsClump::LoadMainClumps());
    const RsClump* gib = RsClump::Find("Gib");
    ASSERT_NE(gib, nullptr);
    ASSERT_EQ(gib->memberCount, 1u);
    // The same resource name resolved as a Rig must give the same value, which shows that the
    // clump's member was resolved with the type registered above.
    EXPECT_EQ(RsClump::GetMember(*gib, 0).Value(), Rs_ResolveName("r0", RigType()));
}

TEST_F(RsClumpTest, CorruptOrMissingFilesGiveNoClumps) {
    // Nothing is mounted yet, so there is no clumps file to find. The trace capture starts only
    // afterwards, so this failure is not among the errors counted at the end.
    EXPECT_FALSE(RsClump::LoadMainClumps());
    EXPECT_EQ(RsClumpInstance::CreateByName("Level1"), nullptr);

    const std::string bytes = BuiltClumps("main");
    test::TraceCapture trace;
    // Counts larger than the file, and a file cut inside its members.
    const std::string hugeStrings = std::string("\0\xFF\xFF\xFF\xFF", 5);
    EXPECT_FALSE(RsClump::LoadClumps(reinterpret_cast<const uint8_t*>(hugeStrings.data()), hugeStrings.size()));
    // Cuts 33 bytes after the start of the name Odd: 4 for the name and its terminator, then 4,
    // then 25.
    const size_t cut = bytes.find("Odd") + 4 + 4 + 5 * 5;
    EXPECT_FALSE(RsClump::LoadClumps(reinterpret_cast<const uint8_t*>(bytes.data()), cut));
    // A failed load must leave nothing behind, although the cut file still holds complete clumps
    // ahead of the cut.
    EXPECT_EQ(RsClump::ClumpCount(), 0u);
    EXPECT_EQ(RsClump::MemberArrayCount(), 0u);
    EXPECT_GE(trace.ErrorCount(), 2);
}

TEST_F(RsClumpTest, LateResolutionResolvesAClumpOnFirstUseAndPrimesInBatches) {
    // Has to be cleared before loading: with the switch off, LoadMainClumps reads the tables but
    // resolves no members.
    g_usePacks = false;
    MountMain(BuiltClumps("main"));
    ASSERT_TRUE(RsClump::LoadMainClumps());
    EXPECT_EQ(RsClump::ResolvedUpTo(), 0u);
    const RsClump* level = RsClump::Find("Level1");
    ASSERT_NE(level, nullptr);
    // The clump can be found by name before its members are resolved; until then they read as
    // invalid references.
    EXPECT_FALSE(RsClump::GetMember(*level, 0).IsValid());

    std::unique_ptr<RsClumpInstance> menu(RsClumpInstance::CreateByName("Menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Members(*menu), (std::vector<uint32_t>{Ref("m0"), Ref("m1")}));
    // Menu's range begins at 0, so the index moves past it.
    EXPECT_EQ(RsClump::ResolvedUpTo(), 2u);
    // Menu took the index to 2, and this batch resolves the remaining 9 entries, so it ends at 11.
    // A further call finds nothing left and answers 0.
    EXPECT_EQ(RsClump::PrimeBatch(), 9u);
    EXPECT_EQ(RsClump::ResolvedUpTo(), 11u);
    EXPECT_EQ(RsClump::GetMember(*level, 3).Value(), Ref("m7"));
    EXPECT_EQ(RsClump::PrimeBatch(), 0u);
}

// References on the rows follow the change between no users and some users, not the number of
// users. Two AddRef calls therefore leave each row at 1, and only the second release brings it
// back to 0.
TEST_F(RsClumpTest, UsersReferenceEveryMemberOnceAndAddMemberJoinsThem) {
    MountMain(BuiltClumps("main"));
    ASSERT_TRUE(RsClump::LoadMainClumps());
    std::unique_ptr<RsClumpInstance> level(RsClumpInstance::CreateByName("Level1"));
    ASSERT_NE(level, nullptr);
    const std::vector<uint32_t> members = Members(*level);
    EXPECT_EQ(level->AddRef(1), 0u);
    EXPECT_EQ(level->AddRef(1), 0u);
    for (const uint32_t ref : members)
        EXPECT_EQ(manager->RefCount(RsRefRow(ref)), 1u);

    // Already a member; a new one is referenced at once while there are users.
    EXPECT_TRUE(level->AddMember(RsRefBase(Ref("m4"))));
    EXPECT_EQ(level->MemberCount(), 4u);
    // False means that the reference was not a member before the call, not that adding failed: m2
    // and m0 both join. The invalid reference also answers false but is not stored, so the count
    // goes from 4 to 6.
    EXPECT_FALSE(level->AddMember(RsRefBase(Ref("m2"))));
    EXPECT_FALSE(level->AddMember(RsRefBase(Ref("m0"))));
    EXPECT_FALSE(level->AddMember(RsRefBase()));
    EXPECT_EQ(level->MemberCount(), 6u);
    EXPECT_EQ(manager->RefCount(RsRefRow(Ref("m2"))), 1u);
    EXPECT_TRUE(level->Contains(RsRefBase(Ref("m0"))));
    // m7 came from the clump and m0 was added later, so the lookup has to cover both kinds of
    // member.
    EXPECT_TRUE(level->Contains(RsRefBase(Ref("m7"))));
    EXPECT_FALSE(level->Contains(RsRefBase(Ref("m1"))));

    RsClumpInstance other;
    // An instance set up with just a name has no clump behind it and starts empty; all six members
    // it ends with come from the call below.
    other.Init("other");
    level->AddMembersTo(other);
    EXPECT_EQ(other.MemberCount(), 6u);
    EXPECT_TRUE(other.Contains(RsRefBase(Ref("m5"))));

    level->AddRef(-1);
    EXPECT_EQ(manager->RefCount(RsRefRow(Ref("m3"))), 1u);
    level->AddRef(-1);
    // Includes m0 and m2: members added while there were users are released together with the
    // clump's own.
    for (const char* name : {"m0", "m2", "m3", "m4", "m5", "m7"})
        EXPECT_EQ(manager->RefCount(RsRefRow(Ref(name))), 0u) << name;
}

TEST_F(RsClumpTest, RequestClassesRaiseOnlyWhatIsLessUrgent) {
    MountMain(BuiltClumps("main"));
    ASSERT_TRUE(RsClump::LoadMainClumps());
    std::unique_ptr<RsClumpInstance> menu(RsClumpInstance::CreateByName("Menu"));
    ASSERT_NE(menu, nullptr);
    const uint32_t m0 = RsRefRow(Ref("m0"));
    const uint32_t m1 = RsRefRow(Ref("m1"));
    // Queues the two members at different priorities before the clump asks for them. The first
    // case shows the values as 10 for background and 100 for prefetch.
    manager->RequestInstance(m0, test::PlainType(), kRsPriorityBackground, false, false, false);
    manager->RequestInstance(m1, test::PlainType(), kRsPriorityPrefetch, false, false, false);
    struct Case {
        int priorityClass;
        int64_t m0;
        int64_t m1;
    };
    // Class 0 leaves both; 1 raises the background row; 2 raises both.
    for (const Case& c : {Case{0, 10, 100}, Case{1, 100, 100}, Case{2, 500, 500}}) {
        // The cases run on the same queue, so each starts from the last one's result: m0 goes 10,
        // 100, 500 and m1 goes 100, 100, 500. A lower class run after a higher one would change
        // nothing.
        menu->Request(c.priorityClass);
        EXPECT_EQ(QueuedPriority(m0), c.m0) << c.priorityClass;
        EXPECT_EQ(QueuedPriority(m1), c.m1) << c.priorityClass;
    }
}

TEST_F(RsClumpTest, LoadAllAnswersWhetherEveryMemberArrived) {
    MountMain(BuiltClumps("main"));
    ASSERT_TRUE(RsClump::LoadMainClumps());
    std::unique_ptr<RsClumpInstance> level(RsClumpInstance::CreateByName("Level1"));
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(level->IsLoaded());
    EXPECT_TRUE(level->LoadAll());
    EXPECT_TRUE(level->IsLoaded());
    EXPECT_TRUE(level->IsReady());

    // m6 fails to build: LoadAll says so.
    level->AddMember(RsRefBase(Ref("m6")));
    test::TraceCapture trace;
    // The four earlier members are still loaded; the one that cannot be built is enough to turn
    // both answers to false.
    EXPECT_FALSE(level->LoadAll());
    EXPECT_FALSE(level->IsLoaded());
}

// The text names m5 before m1, so without sorting a search that relies on order could miss a
// member. Of the seven entries, the starred one, the one without a type and the one with an
// unknown type are dropped, leaving four.
TEST_F(RsClumpTest, ImmediateClumpsAreSortedSoMembershipIsExact) {
    MountMain(BuiltClumps("main"));
    std::unique_ptr<RsClumpInstance> cutscene(
        RsClump::CreateImmediate("[ \"m5:TestPlain\", \"m1:TestPlain\", \"*m2:TestPlain\", \"m3\", \"m4:NoSuchType\", "
                                 "\"m7:TestPlain\", \"gone:TestPlain\" ]"));
    ASSERT_NE(cutscene, nullptr);
    EXPECT_STREQ(cutscene->Name(), "cutscene");
    EXPECT_EQ(cutscene->Clump(), nullptr);
    // The fourth member is "gone": a name with a known type is kept even though the pack holds no
    // such resource.
    EXPECT_EQ(cutscene->MemberCount(), 4u);
    for (const char* name : {"m1", "m5", "m7"})
        EXPECT_TRUE(cutscene->Contains(RsRefBase(Ref(name)))) << name;
    for (const char* name : {"m2", "m3", "m4"})
        EXPECT_FALSE(cutscene->Contains(RsRefBase(Ref(name)))) << name;
    EXPECT_TRUE(cutscene->AddMember(RsRefBase(Ref("m1"))));
    EXPECT_EQ(cutscene->MemberCount(), 4u);
    // Text that is not a bracketed list gives no instance at all, rather than an empty one.
    EXPECT_EQ(RsClump::CreateImmediate("m1:TestPlain"), nullptr);
}

}  // namespace
}  // namespace Yx
