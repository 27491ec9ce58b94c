/*
 * Tests prototype files loaded as resources. Loading one parses its records, enters the good ones
 * in the global prototype table, links them to their parents and leaves their names in the
 * resource, so the tests compare both places. The fixture writes loose files into a temporary read
 * root, while the size check calls the resource type's manager directly with a fake file.
 */
#include "resources/rs_prototype_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "resources/files/file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_pack_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Keeps the resource's own order and copies the text, so the list can be compared with plain
// strings.
std::vector<std::string> Names(const PrototypeResource& resource) {
    std::vector<std::string> names;
    for (const Name& name : resource.names)
        names.push_back(name.CStr());
    return names;
}

// Prototype files as loose files under the read root, as the game finds
// one that no pack holds.
class PrototypeResourceTest : public test::PackFixture {
protected:
    // BaseEntity must be in the table before a load, since Crawler names it as its parent. The
    // table is global, so it is cleared first to drop what earlier tests entered.
    void SetUp() override {
        test::PackFixture::SetUp();
        ClearPrototypeTable();
        RegisterBaseEntityPrototype();
        // The child comes first: parents may be defined later in the file.
        temp.Write("Data/Two.proto",
                   "Prototype { Name = Walker; Parent = Crawler; }\n"
                   "Prototype { Name = Crawler; Parent = BaseEntity; }\n");
        temp.Write("Data/Bad.proto",
                   "Prototype { Name = Good; }\n"
                   "Prototype { Name = Broken; Colour = red; }\n"
                   "Prototype { Name = Orphan; Parent = Ghost; }\n");
        UseTempRoot();
    }
    void TearDown() override {
        test::PackFixture::TearDown();
        // Shutting down the resource system does not empty the table, because prototypes outlive
        // their resource.
        ClearPrototypeTable();
    }
};

TEST_F(PrototypeResourceTest, ItsPrototypesAreEnteredLinkedAndStayAfterAnUnload) {
    // The file was written as Data/Two.proto; the lower-case name finds it too.
    const PrototypeResourceRef ref = PrototypeResourceRef::Resolve("data/two.proto");
    ASSERT_TRUE(ref.IsValid());
    test::TraceCapture capture;
    const PrototypeResource* resource = ref.Get();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(capture.ErrorCount(), 0);
    // Names come in file order, child before parent, whatever order the linking needs.
    EXPECT_EQ(Names(*resource), (std::vector<std::string>{"Walker", "Crawler"}));
    RTTIPrototype* walker = FindPrototypeByName("Walker");
    RTTIPrototype* crawler = FindPrototypeByName("Crawler");
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(crawler, nullptr);
    EXPECT_EQ(walker->GetParent(), crawler);
    EXPECT_EQ(crawler->GetParent(), FindPrototypeByName("BaseEntity"));

    // The table keeps its own references: entities may hold them.
    EXPECT_EQ(manager->UnloadInstance(ref.Row(), PrototypeResource::StaticRsDescriptor(), false, false, false), 1);
    // GetIfResident does not load, so null shows that the instance is really gone. Get would bring
    // it back.
    EXPECT_EQ(ref.GetIfResident(), nullptr);
    EXPECT_EQ(FindPrototypeByName("Walker"), walker);
}

TEST_F(PrototypeResourceTest, BadRecordsAreReportedWithTheirLineAndTheRestEntered) {
    test::TraceCapture capture;
    const PrototypeResource* resource = PrototypeResourceRef::Resolve("Data/Bad.proto").Get();
    ASSERT_NE(resource, nullptr);
    // Bad records do not fail the load; they are just left out of the names and the table.
    EXPECT_EQ(Names(*resource), (std::vector<std::string>{"Good"}));
    EXPECT_NE(FindPrototypeByName("Good"), nullptr);
    EXPECT_EQ(FindPrototypeByName("Broken"), nullptr);
    EXPECT_EQ(FindPrototypeByName("Orphan"), nullptr);
    // Reports name the resource as the resource system keeps it.
    EXPECT_TRUE(capture.Contains("bad.proto(2): unknown prototype entry 'Colour'"));
    EXPECT_TRUE(capture.Contains("bad.proto(3): prototype 'Orphan': unknown parent 'Ghost'"));
}

// A file that claims more bytes than any prototype file may have and
// fails the test if anything reads it.
class HugeFile final : public File {
public:
    HugeFile() : File("huge") {}
    int64_t Read(void*, uint32_t) override {
        ADD_FAILURE() << "an oversized file was read";
        return -1;
    }
    int64_t Write(const void*, uint32_t) override { return -1; }
    int64_t Seek(int64_t, int) override { return -1; }
    int64_t Tell() override { return 0; }
    // One byte past the bound, so the size alone is the reason to refuse.
    int64_t GetSize() override { return int64_t(kMaxPrototypeFileBytes) + 1; }
    bool SetSize(int64_t) override { return false; }
    bool Flush() override { return true; }
};

TEST(PrototypeRsMgr, AFileLargerThanTheBoundIsRefusedUnread) {
    Rs_Descriptor& type = PrototypeResource::StaticRsDescriptor();
    HugeFile data;
    RsCacheHelper helper;
    test::TraceCapture capture;
    // The file is the only real input; the size is checked before a read, so the null arguments do
    // not matter here.
    EXPECT_EQ(type.manager->ConstructFromData(helper, type, nullptr, nullptr, &data, nullptr), nullptr);
    EXPECT_EQ(capture.ErrorCount(), 1);
    EXPECT_TRUE(capture.Contains("larger than"));
}

}  // namespace
}  // namespace Yx
