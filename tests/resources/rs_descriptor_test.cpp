/*
 * Checks how resource types are registered and found, and how the hashes that identify a type and
 * its layout are formed. Small descriptors of different kinds are registered once through static
 * references, then looked up by id, name and extension. The registry is shared by all tests in the
 * program, so names are chosen not to collide, and the test that needs a collision removes it
 * again. Layout signatures are filled in by a separate pass after registration.
 */
#include "resources/rs_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_blob.h"
#include "resources/rs_system.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Two records that differ only in one attribute's value type.
class LsIntRecord : public RTTIObject {
    YX_RTTI_DECLARE(LsIntRecord)
public:
    static const AttributeList& GetAttributeList();
    // An int32 here and a float in the other record, under the same attribute name. Both are four
    // bytes wide, so a size alone could not tell the layouts apart.
    int32_t count = 0;
    float scale = 1.0f;
};

class LsFloatRecord : public RTTIObject {
    YX_RTTI_DECLARE(LsFloatRecord)
public:
    static const AttributeList& GetAttributeList();
    float count = 0;
    float scale = 1.0f;
};

YX_RTTI_DEFINE(LsIntRecord, RTTIObject)
YX_RTTI_DEFINE(LsFloatRecord, RTTIObject)

const AttributeList& LsIntRecord::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LsIntRecord, RTTIObject>([](AttributeDeclarer<LsIntRecord>& d) {
        // Scale is declared before Count here and after it in the other record, so the signature
        // has to come from a sorted list to be independent of this order.
        d.Member("Scale", &LsIntRecord::scale);
        d.Member("Count", &LsIntRecord::count);
    });
}

const AttributeList& LsFloatRecord::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LsFloatRecord, RTTIObject>([](AttributeDeclarer<LsFloatRecord>& d) {
        d.Member("Count", &LsFloatRecord::count);
        d.Member("Scale", &LsFloatRecord::scale);
    });
}

// Only its presence matters: a type without a reader gets no extension list. The tests never need
// it to read anything.
bool ReadNothing(void**, TextInputDataStream&) { return false; }

Rs_Descriptor& GameSettings() {
    // One extension has a leading dot and the other has none, to show that both end up in the same
    // form. The size, 40, is the start value of the type hash.
    static Rs_Descriptor d{"GameSettings",    ".GmSet,Gs2", "Global game configurables", 40, 2, 0, 0,
                           kRsKindTextRecord, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, &ReadNothing);
    return r;
}

Rs_Descriptor& NoList() {
    // It has a reader like GameSettings, so the flag alone is what keeps it out of the extension
    // lookup.
    static Rs_Descriptor d{"NoListType", "Nol", "", 12, 2, kRsFlagNoExtensionList, 0, kRsKindTextRecord, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, &ReadNothing);
    return r;
}

TEST(Rs_Descriptor, TypeHashStartsFromTheSizeOnlyForRecordKinds) {
    // This is a text record, so its size 40 goes into the hash. Blob hashes its name from 0.
    EXPECT_EQ(GameSettings().typeHash, Rs_Hash31(40, "GameSettings"));
    EXPECT_NE(GameSettings().typeHash, Rs_Hash31(0, "GameSettings"));
    EXPECT_EQ(Blob::StaticRsDescriptor().typeHash, Rs_Hash31(0, "Blob"));
    EXPECT_TRUE(GameSettings().ready);
}

TEST(Rs_Descriptor, IdsFollowRegistrationAndNamesFindTheirDescriptor) {
    const Rs_Descriptor& d = GameSettings();
    ASSERT_NE(d.id, kRsNoDescriptorId);
    EXPECT_EQ(Rs_GetDescriptor(d.id), &d);
    EXPECT_EQ(Rs_FindDescriptor("GameSettings"), &d);
    EXPECT_EQ(Rs_FindDescriptor("Blob"), &Blob::StaticRsDescriptor());
    EXPECT_EQ(Rs_FindDescriptor("Nothing"), nullptr);
    // Ids are counted from 0, so the count itself is the first id without a descriptor and must
    // give null rather than read past the end.
    EXPECT_EQ(Rs_GetDescriptor(Rs_DescriptorCount()), nullptr);
}

TEST(Rs_Descriptor, ExtensionListHoldsTheNameThenTheItemsReversedWithoutDots) {
    String text;
    Rs_GetExtensionListText(GameSettings(), text);
    // ".GmSet,Gs2" loses its dot and is listed from the back after the type name.
    EXPECT_STREQ(text.CStr(), "GameSettings,Gs2,GmSet");

    // Lookup ignores case, and the type name works like an extension.
    for (const char* extension : {"gmset", "GMSET", "gamesettings"}) {
        Array<Rs_Descriptor*> found;
        Rs_FindDescriptorsByExtension(found, extension);
        ASSERT_EQ(found.Count(), 1u) << extension;
        EXPECT_EQ(found[0], &GameSettings());
    }
    // 0x40, or no reader: no list, never found by extension.
    Rs_GetExtensionListText(NoList(), text);
    // The string still held the GameSettings list, so the call has to clear it even when there is
    // nothing to write.
    EXPECT_STREQ(text.CStr(), "");
    Rs_GetExtensionListText(Blob::StaticRsDescriptor(), text);
    EXPECT_STREQ(text.CStr(), "");
    Array<Rs_Descriptor*> found;
    Rs_FindDescriptorsByExtension(found, "nol");
    Rs_FindDescriptorsByExtension(found, "*");
    EXPECT_TRUE(found.IsEmpty());
}

Rs_Descriptor& LootLike() {
    static Rs_Descriptor d{"TestLootTable", "TLoot", "", 40, 2, kRsFlagReaderCreates, 1, kRsKindTextRecord, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, &ReadNothing);
    return r;
}

Rs_Descriptor& PhysicsKitKind() {
    // This kind has a size of 12 that does enter the type hash, yet it gets no extension entries;
    // the two rules are independent of each other.
    static Rs_Descriptor d{"TestKitType", "TKit", "", 12, 4, 0x110, 6000, kRsKindPhysicsKit, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, nullptr);
    return r;
}

Rs_Descriptor& BinaryKind() {
    // The size 99 must not show in the type hash of a binary type.
    static Rs_Descriptor d{"TestBinaryType", "TBin", "", 99, 1, 0x4191, 49, kRsKindBinary, nullptr};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, nullptr, nullptr);
    return r;
}

TEST(Rs_Descriptor, NameHashesAndExtensionEntriesFollowTheKind) {
    // Fixed numbers pin the hash function itself; the other checks only compare it with its own
    // results. Each step multiplies by 31 and adds the character: "Mesh" from 0 gives 77*29791 +
    // 101*961 + 115*31 + 104 = 2394637, which is 0x00248A0D.
    EXPECT_EQ(Rs_Hash31(0, "Mesh"), 0x00248A0Du);
    EXPECT_EQ(Rs_Hash31(20, "Experience"), 0x13962C9Eu);
    EXPECT_EQ(BinaryKind().typeHash, Rs_Hash31(0, "TestBinaryType"));
    EXPECT_EQ(PhysicsKitKind().typeHash, Rs_Hash31(12, "TestKitType"));
    // Kinds 1 and 2 and the blob (flag 0x40, "*") make no extension entries,
    // so no loose file ever reaches them.
    struct Case {
        const Rs_Descriptor* descriptor;
        const char* extension;
    };
    for (const Case& c : {Case{&PhysicsKitKind(), "TKit"}, Case{&PhysicsKitKind(), "TestKitType"},
                          Case{&BinaryKind(), "TBin"}, Case{&BinaryKind(), "TestBinaryType"},
                          Case{&Blob::StaticRsDescriptor(), "*"}, Case{&Blob::StaticRsDescriptor(), "Blob"}}) {
        SCOPED_TRACE(c.extension);
        // Checked on the descriptor as well as through the lookup, so an entry that exists but is
        // not found would still fail.
        EXPECT_EQ(c.descriptor->extensionList, nullptr);
        Array<Rs_Descriptor*> found;
        Rs_FindDescriptorsByExtension(found, c.extension);
        EXPECT_EQ(found.Count(), 0u);
    }
    // A text file named by the type name resolves as one with its extension.
    const Rs_Descriptor& loot = LootLike();
    for (const char* extension : {"TLoot", "tloot", "TestLootTable", "testloottable"}) {
        Array<Rs_Descriptor*> found;
        Rs_FindDescriptorsByExtension(found, extension);
        ASSERT_EQ(found.Count(), 1u) << extension;
        EXPECT_EQ(found[0], &loot) << extension;
    }
}

// Two types that claim one extension: registration stays silent, the
// resource system's start names them once.
TEST(Rs_Descriptor, NamesTwoTypesClaimAreLoggedWhenTheSystemStarts) {
    // Static because the registry keeps using the descriptors after the test has returned.
    static Rs_Descriptor first{"TestClaimFirst", "Claim", "", 0, 2, 0, 0, kRsKindBinary, nullptr};
    // CLAIM differs from the first type's Claim only in case, which still counts as the same name.
    static Rs_Descriptor second{"TestClaimSecond", "Other,CLAIM", "", 0, 2, 0, 0, kRsKindBinary, nullptr};
    Rs_Descriptor::Register(first, nullptr, nullptr, nullptr);
    {
        // The capture has to start before the second registration, so that its silence is part of
        // what is checked.
        test::TraceCapture capture;
        Rs_Descriptor::Register(second, nullptr, nullptr, nullptr);
        EXPECT_EQ(capture.ErrorCount(), 0);
        ASSERT_TRUE(Rs_Init());
        Rs_Shutdown();
        // The start reports the pair once, not once for each of the two types, and the message
        // uses the first type's spelling.
        EXPECT_EQ(capture.ErrorCount(), 1);
        EXPECT_TRUE(capture.Contains("'TestClaimFirst' and 'TestClaimSecond' both claim the name 'Claim'"));
    }
    // Left claiming nothing, so later starts in this program stay quiet.
    second.extensions = "Other";
    // A new capture, because the earlier one already holds the expected error.
    test::TraceCapture capture;
    EXPECT_EQ(Rs_ReportSharedNames(), 0u);
    EXPECT_EQ(capture.ErrorCount(), 0);
}

TEST(Rs_ComputeLayoutSignatures, FollowsTheAttributesNotTheirDeclarationOrder) {
    static Rs_Descriptor a{"LsA", "", "", 8, 2, 0, 0, kRsKindTextRecord, nullptr};
    static Rs_Descriptor b{"LsB", "", "", 8, 2, 0, 0, kRsKindTextRecord, nullptr};
    static Rs_Descriptor c{"LsC", "", "", 8, 2, 0, 0, kRsKindTextRecord, nullptr};
    static const bool once = [] {
        Rs_Descriptor::Register(
            a, [] { return &LsIntRecord::GetAttributeList(); }, nullptr, nullptr);
        Rs_Descriptor::Register(
            b, [] { return &LsFloatRecord::GetAttributeList(); }, nullptr, nullptr);
        Rs_Descriptor::Register(
            c, [] { return &LsIntRecord::GetAttributeList(); }, nullptr, nullptr);
        return true;
    }();
    ASSERT_TRUE(once);
    // Registering stores only the function that gives the attribute list. The signature is not
    // ready until the pass below has run.
    EXPECT_FALSE(a.signatureReady);
    Rs_ComputeLayoutSignatures();
    EXPECT_TRUE(a.signatureReady && b.signatureReady);
    EXPECT_NE(a.layoutSignature, 0u);
    // a and c are different types with the same attributes, so the type's own name plays no part
    // in the signature.
    EXPECT_EQ(a.layoutSignature, c.layoutSignature);
    EXPECT_NE(a.layoutSignature, b.layoutSignature);  // Count changed type
    // Sorted by the hash of the names, each contributing its class name and
    // its name: the same value on every compiler.
    const uint32_t count = Rs_Hash31(0, "Count"), scale = Rs_Hash31(0, "Scale");
    // Works out the sort order from the hashes instead of assuming it. Here Count comes first: C
    // is 67 and S is 83, and five letters are too few for the hash to wrap around.
    const char* first = count < scale ? "Count" : "Scale";
    const char* second = count < scale ? "Scale" : "Count";
    auto classOf = [](const char* name) {
        return std::strcmp(name, "Count") == 0 ? "ReferenceAttribute<int32>" : "ReferenceAttribute<float>";
    };
    // One running hash: each result is the start value of the next. It takes the first attribute's
    // class name, then its name, then the same two for the second, so swapping any of them would
    // change the result.
    uint32_t expected = Rs_Hash31(Rs_Hash31(0, classOf(first)), first);
    expected = Rs_Hash31(Rs_Hash31(expected, classOf(second)), second);
    EXPECT_EQ(a.layoutSignature, expected);
    EXPECT_EQ(Blob::StaticRsDescriptor().layoutSignature, 0u);  // no attributes
}

}  // namespace
}  // namespace Yx
