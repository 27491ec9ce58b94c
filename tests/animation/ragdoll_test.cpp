/*
 * Checks the life of a ragdoll record, from creation by the manager through loading and writing to
 * its end. Ownership comes in two forms: a record filled by hand releases its own members, while a
 * record placed in loaded data leaves them, and its own memory, to that data. The doubles append a
 * name to g_destroyed from their destructors, so a test can compare the exact order of release as
 * well as the number of releases.
 */
#include "animation/ragdoll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Layer doubles that log their destruction.
std::vector<std::string> g_destroyed;

// The destructor is private, so the object can't live on the stack or be deleted through this
// type; it has to go through its base. The other two doubles do the same.
class LoggedSkeleton final : public PkRagdollSkeleton {
    ~LoggedSkeleton() override { g_destroyed.push_back("skeleton"); }
};

class LoggedInstance final : public PkRagdollInstance {
public:
    explicit LoggedInstance(PkRagdollSkeleton* skeleton) : PkRagdollInstance(skeleton) {}

private:
    ~LoggedInstance() override { g_destroyed.push_back("instance"); }
};

class LoggedMapper final : public PkSkeletonMapper {
public:
    explicit LoggedMapper(const char* name) : m_name(name) {}

private:
    ~LoggedMapper() override { g_destroyed.push_back(m_name); }
    // Holds just the pointer, so the name must outlive the mapper. The tests pass string literals.
    const char* m_name;
};

class RagdollRecordTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        // The log is shared by the tests in this process, so entries left by an earlier one would
        // spoil the order checks.
        g_destroyed.clear();
    }
    RsManager& Manager() { return *Ragdoll::StaticRsDescriptor().manager; }
    const Rs_Descriptor& Type() { return Ragdoll::StaticRsDescriptor(); }

    // An instance over a skeleton it alone holds.
    static PkRagdollInstance* MakeInstance() {
        auto* skeleton = new LoggedSkeleton();
        auto* instance = new LoggedInstance(skeleton);
        // Gives up the reference that came with new. The instance's own reference is then the last
        // one, and the skeleton ends when the instance lets it go.
        skeleton->RemoveReference();
        return instance;
    }
};

TEST_F(RagdollRecordTest, CreateObjectMakesAnEmptyAlignedRecordUnderTitleMisc) {
    // The tag's count is compared with this starting value, since other objects may already be
    // counted under the same tag.
    const MemTagStats before = Memory::TagStats(kMEMTAG_TitleMisc);
    auto* record = static_cast<Ragdoll*>(Manager().CreateObject(Type()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, 0u);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_TitleMisc).count, before.count + 1);
    EXPECT_EQ(record->allocatedData, nullptr);
    EXPECT_EQ(record->m_pRagdoll, nullptr);
    EXPECT_EQ(record->m_pBindposeToRagdoll, nullptr);
    EXPECT_EQ(record->m_pRagdollToBindpose, nullptr);
    // Never filled: destroying it frees just the record.
    Manager().DestroyObject(Type(), record);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_TitleMisc).count, before.count);
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(RagdollRecordTest, CreateObjectAnswersNullAfterTheOutOfMemoryHandler) {
    static int s_calls = 0;
    // Reset on entry so that a repeated run in the same process starts from 0 again.
    s_calls = 0;
    // A heap whose allocation always answers null and whose free does nothing. It is static
    // because the memory system is handed its address.
    static constexpr SystemHeap kFailingHeap{[](size_t) -> void* { return nullptr; }, [](void*) {}};
    TraceCapture trace;
    const SystemHeap* previousHeap = Memory::SetSystemHeap(&kFailingHeap);
    const OutOfMemoryFn previousCallback = Memory::SetOutOfMemoryCallback([] { ++s_calls; });
    void* record = Manager().CreateObject(Type());
    // The real heap and callback return before the checks, so that whatever the checks allocate no
    // longer meets the failing heap.
    Memory::SetSystemHeap(previousHeap);
    Memory::SetOutOfMemoryCallback(previousCallback);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(s_calls, 1);
}

TEST_F(RagdollRecordTest, MemberReleaseGoesSkeletonInstanceThenBothMappers) {
    auto* record = static_cast<Ragdoll*>(Manager().CreateObject(Type()));
    ASSERT_NE(record, nullptr);
    record->m_pRagdoll = MakeInstance();
    record->m_pBindposeToRagdoll = new LoggedMapper("to ragdoll");
    record->m_pRagdollToBindpose = new LoggedMapper("to bind pose");
    Manager().DestroyObject(Type(), record);
    // The skeleton is logged before the instance, so it is already gone when the instance's
    // destructor body runs. In loaded data the order of these two is the other way round.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"skeleton", "instance", "to ragdoll", "to bind pose"}));
}

TEST_F(RagdollRecordTest, ARecordWithOnlyMappersDeletesJustTheTwoMappers) {
    auto* record = static_cast<Ragdoll*>(Manager().CreateObject(Type()));
    ASSERT_NE(record, nullptr);
    // m_pRagdoll stays null here, so the release has to cope with a missing instance and still
    // reach both mappers.
    record->m_pBindposeToRagdoll = new LoggedMapper("to ragdoll");
    record->m_pRagdollToBindpose = new LoggedMapper("to bind pose");
    Manager().DestroyObject(Type(), record);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"to ragdoll", "to bind pose"}));
}

// A record in loaded data, its members owned by the data as the reader
// leaves them.
TEST_F(RagdollRecordTest, ARecordFromDataLeavesItsMembersAndMemoryToTheData) {
    PkLoadedData* data = PkLoadedData::Create();
    PkRagdollInstance* instance = MakeInstance();
    PkSkeletonMapper* to = new LoggedMapper("to ragdoll");
    PkSkeletonMapper* from = new LoggedMapper("to bind pose");
    // The order of adoption decides the order of release. The data frees the newest first, so
    // adopting from, to, instance gives instance, to, from at the end.
    ASSERT_TRUE(data->Adopt(from) && data->Adopt(to) && data->Adopt(instance));
    // Built in place in memory that belongs to the data, so nobody may delete the record.
    // CleanupLoaded is registered with the allocation and is what the data runs on it later.
    auto* record = new (data->AllocateRecord(sizeof(Ragdoll), &Ragdoll::CleanupLoaded)) Ragdoll();
    // This pointer sets the record apart from one filled by hand: with it, DestroyObject drops a
    // reference on the data instead of releasing the members.
    record->allocatedData = data;
    record->m_pRagdoll = instance;
    record->m_pBindposeToRagdoll = to;
    record->m_pRagdollToBindpose = from;

    // Destroying it drops one reference and nothing else.
    data->AddReference();
    // The extra reference makes the count 2, so this call brings it to 1 and the record can still
    // be read below.
    Manager().DestroyObject(Type(), record);
    EXPECT_EQ(data->ReferenceCount(), 1);
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_EQ(record->m_pRagdoll, instance);
    // Its own clean-up, run directly, releases nothing either.
    CleanupLoadedRagdoll(record);
    EXPECT_TRUE(g_destroyed.empty());

    // When the data goes, the clean-up runs in place and the data frees each
    // member once (newest first; the instance lets its skeleton go as it
    // ends).
    data->RemoveReference();
    // The record's memory went with the data, so record and the member pointers must not be used
    // from here on.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"instance", "skeleton", "to ragdoll", "to bind pose"}));
}

TEST_F(RagdollRecordTest, LoadsWritesAndTearsDownThroughTheManager) {
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    Ref<PkSkeletonMapper> to(MakeChainMapper(PkSkeletonMapper::Direction::AnimationToRagdoll, 3));
    Ref<PkSkeletonMapper> from(MakeChainMapper(PkSkeletonMapper::Direction::RagdollToAnimation, 3));
    PkResourceContents contents;
    contents.kind = PkResourceKind::Ragdoll;
    contents.ragdoll = ragdoll.get();
    contents.toRagdoll = to.get();
    contents.fromRagdoll = from.get();
    std::vector<uint8_t> bytes = WriteResource(contents);

    // Reads straight from bytes, which must stay unchanged until the written copy is compared with
    // it.
    MemFile in(bytes.data(), bytes.size(), false, false);
    RsCacheHelper helper;
    auto* record = static_cast<Ragdoll*>(Manager().ConstructFromData(helper, Type(), nullptr, nullptr, &in, nullptr));
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->allocatedData, nullptr);
    // The record reports the size of the resource it was loaded from, and GetSize gives the same
    // number.
    EXPECT_EQ(record->allocatedDataSize, bytes.size());
    EXPECT_EQ(Manager().GetSize(record), bytes.size());
    ASSERT_NE(record->m_pRagdoll, nullptr);
    EXPECT_EQ(record->m_pRagdoll->BodyCount(), 3);
    ASSERT_NE(record->m_pRagdollToBindpose, nullptr);

    MemFile out;
    Manager().WriteMunged(record, Type(), out);
    // Stops the test on a different size, before the byte comparison. Loading and writing again
    // must reproduce the resource exactly.
    ASSERT_EQ(out.GetSize(), int64_t(bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize()), bytes);
    Manager().DestroyObject(Type(), record);  // the leak check of the fixture sees everything back
}

TEST_F(RagdollRecordTest, IsRegisteredWithItsDescriptorValues) {
    const Rs_Descriptor* type = Rs_FindDescriptor("Ragdoll");
    // Compares addresses: the lookup by name must return the descriptor itself and not an equal
    // copy. It also guards the reads through type below.
    ASSERT_EQ(type, &Ragdoll::StaticRsDescriptor());
    EXPECT_STREQ(type->extensions, "RagDl");
    EXPECT_EQ(type->flags, 0x150u);
    EXPECT_EQ(type->version, 6000u);
    EXPECT_EQ(type->kind, kRsKindPhysicsKit);
    EXPECT_EQ(type->objectSize, 20u);
    // A null record is a valid argument and counts as 0 bytes.
    EXPECT_EQ(Manager().GetSize(nullptr), 0u);
}

}  // namespace
}  // namespace Yx::test
