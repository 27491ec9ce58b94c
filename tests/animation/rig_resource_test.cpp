/*
 * Tests rig files and the joint queries of a rig. A rig file has three parts, a header, a block of
 * tables and an optional ragdoll block, and RigFile carries their bytes from WriteRig to ReadRig.
 * The tests compare a rig with its copy in both byte orders, patch single words of a good file to
 * see each one refused, and load a rig by name from a mounted file. The last two tests need no
 * file and check the joint search and the composing of bind transforms.
 */
#include "animation/rig_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/clip_resources.h"
#include "animation/ragdoll.h"
#include "animation/rig.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

TEST(RigRsManager, TheRigTypeIsRegisteredAndMakesRigs) {
    Rs_Descriptor& type = RigRsDescriptor();
    EXPECT_EQ(Rs_FindDescriptor("Rig"), &type);
    EXPECT_EQ(type.flags, 0x110u);
    EXPECT_EQ(type.kind, kRsKindBinary);
    auto* rig = static_cast<Rig*>(type.manager->CreateObject(type));
    ASSERT_NE(rig, nullptr);
    // A rig starts with identifier 3 before anything sets one.
    EXPECT_EQ(rig->Identifier(), 3u);
    // The parent -1 marks a root, and the answer is the index of the new joint.
    EXPECT_EQ(rig->AddJoint(Name::Intern("root"), -1, JointTransform()), 0);
    type.manager->DestroyObject(type, rig);
}

// The three parts of a rig file.
struct RigFile {
    std::vector<uint8_t> header;
    std::vector<uint8_t> block;
    // Empty when the rig has no ragdoll setup; ReadRig then passes a null file.
    std::vector<uint8_t> ragdoll;
};

RigFile WriteRig(const Rig& rig, bool swap = false) {
    MemFile header;
    MemFile block;
    MemFile ragdoll;
    BinaryStream headerStream(header, swap);
    BinaryStream blockStream(block, swap);
    // A failed write is recorded, yet the parts are still returned, so a later check may fail as
    // well.
    EXPECT_TRUE(WriteRigFile(rig, headerStream, blockStream, ragdoll));
    // Copies the bytes out, because the memory files end with this function.
    auto bytes = [](MemFile& file) { return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize()); };
    return {bytes(header), bytes(block), bytes(ragdoll)};
}

// Reads the parts, each from a buffer of exactly its size.
Rig* ReadRig(const RigFile& file, bool swap = false) {
    // These copies end when the function returns, while the tests go on using the rig, so the rig
    // must not keep pointers into them. The exact sizes let a memory checker notice a read past
    // the end.
    std::vector<uint8_t> header = file.header;
    std::vector<uint8_t> block = file.block;
    std::vector<uint8_t> ragdoll = file.ragdoll;
    MemFile headerFile(header.data(), header.size(), false, false);
    MemFile ragdollFile(ragdoll.data(), ragdoll.size(), false, false);
    BinaryStream stream(headerFile, swap);
    return ReadRigFile(stream, block.data(), block.size(), ragdoll.empty() ? nullptr : &ragdollFile, "test");
}

struct RigHolder {
    Rig* rig = nullptr;
    // Also runs with a null rig after each refused file, so DestroyRigObject has to accept null.
    ~RigHolder() { DestroyRigObject(rig); }
};

class RigFileTest : public PkKitTest {
protected:
    // The level rig with pairs, bounds, a ragdoll joint table and (when
    // asked) the three-bone ragdoll mapped onto joints 1-3.
    void BuildRig(Rig& rig, bool withRagdoll) {
        BuildLevelRig(rig);
        // Eight different bytes, so that a reversal of the whole identifier can be told from a
        // swap within each half.
        rig.SetIdentifier(0x1122334455667788ull);
        rig.Pairs().PushBack(RigPair{1, 2});
        // 300 doesn't fit in one byte, so a pair index cut to 8 bits would be noticed.
        rig.Pairs().PushBack(RigPair{7, 300});
        const float bounds[8] = {-1.0f, 0.0f, -0.5f, 0.0f, 1.0f, 2.0f, 0.5f, 0.0f};
        rig.SetBounds(bounds);
        Array<RigRecord> table;
        RigRecord record;
        // Every word has four different bytes, from 0x01020304 for w = 0 to 0x08101820 for w = 7,
        // so a missed or doubled swap changes the value.
        for (uint32_t w = 0; w < 8; ++w)
            record.words[w] = 0x01020304u * (w + 1);
        table.PushBack(record);
        rig.SetRagdollJointTable(0xABCD, table);
        if (withRagdoll) {
            // The test doesn't free this record: once SetRagdollSetup has it, it belongs to the
            // rig.
            Ragdoll* setup = Ragdoll::CreateRecord();
            setup->m_pRagdoll = MakeChainRagdoll(3);
            setup->m_pBindposeToRagdoll = MakeChainMapper(PkSkeletonMapper::Direction::AnimationToRagdoll, 3);
            setup->m_pRagdollToBindpose = MakeChainMapper(PkSkeletonMapper::Direction::RagdollToAnimation, 3);
            rig.SetRagdollSetup(setup);
        }
    }

    // Compares bit for bit instead of within a tolerance, since storing a rig must not change a
    // value. The counts are asserted before the loops that index both rigs by them. A failed
    // assertion leaves just this helper, and the calling test goes on.
    static void ExpectSameRig(const Rig& a, const Rig& b) {
        EXPECT_EQ(a.Identifier(), b.Identifier());
        ASSERT_EQ(a.JointCount(), b.JointCount());
        ASSERT_EQ(a.LevelCount(), b.LevelCount());
        for (uint32_t l = 0; l < a.LevelCount(); ++l)
            EXPECT_EQ(a.LevelJointCount(l), b.LevelJointCount(l));
        // The name pools must match as a whole, which is why the name offsets compared below can
        // be expected to be equal too.
        EXPECT_EQ(std::vector<char>(a.NamePool().begin(), a.NamePool().end()),
                  std::vector<char>(b.NamePool().begin(), b.NamePool().end()));
        for (int32_t j = 0; j < a.JointCount(); ++j) {
            EXPECT_EQ(a.JointName(j), b.JointName(j));
            EXPECT_EQ(a.JointRecord(j).hash, b.JointRecord(j).hash);
            EXPECT_EQ(a.JointRecord(j).nameOffset, b.JointRecord(j).nameOffset);
            EXPECT_EQ(a.Parent(j), b.Parent(j));
            EXPECT_TRUE(SameBits(a.GetReferenceLocalTransform(j), b.GetReferenceLocalTransform(j)));
            EXPECT_EQ(std::memcmp(&a.InverseBindMatrices()[j], &b.InverseBindMatrices()[j], sizeof(Matrix44)), 0);
        }
        ASSERT_EQ(a.Pairs().Count(), b.Pairs().Count());
        for (uint32_t p = 0; p < a.Pairs().Count(); ++p) {
            EXPECT_EQ(a.Pairs()[p].first, b.Pairs()[p].first);
            EXPECT_EQ(a.Pairs()[p].second, b.Pairs()[p].second);
        }
        ASSERT_EQ(a.ChannelCount(), b.ChannelCount());
        for (uint32_t c = 0; c < a.ChannelCount(); ++c)
            EXPECT_EQ(a.Channels()[c].hash, b.Channels()[c].hash);
        EXPECT_EQ(std::memcmp(a.Bounds(), b.Bounds(), 8 * sizeof(float)), 0);
        ASSERT_EQ(a.HasRagdollJointTable(), b.HasRagdollJointTable());
        EXPECT_EQ(a.RagdollJointTableWord(), b.RagdollJointTableWord());
        ASSERT_EQ(a.RagdollJointTable().Count(), b.RagdollJointTable().Count());
        for (uint32_t r = 0; r < a.RagdollJointTable().Count(); ++r)
            EXPECT_EQ(std::memcmp(&a.RagdollJointTable()[r], &b.RagdollJointTable()[r], sizeof(RigRecord)), 0);
        ASSERT_EQ(a.GetRagdollSetup() != nullptr, b.GetRagdollSetup() != nullptr);
        // Looks at b alone, the rig that was read. Its setup must have come from loaded data, so
        // allocatedData is set, unlike in a setup built by hand.
        if (b.GetRagdollSetup() != nullptr) {
            ASSERT_NE(b.GetRagdollSetup()->m_pRagdoll, nullptr);
            EXPECT_EQ(b.GetRagdollSetup()->m_pRagdoll->BodyCount(), 3);
            EXPECT_NE(b.GetRagdollSetup()->allocatedData, nullptr);
        }
    }
};

// Written and read back the rig is the same, in both byte orders; with the
// flag the identifier is reversed and every word swapped, tables included.
TEST_F(RigFileTest, RoundTripsInBothByteOrders) {
    Rig rig;
    BuildRig(rig, true);
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        const RigFile file = WriteRig(rig, swap);
        EXPECT_FALSE(file.ragdoll.empty());
        RigHolder read{ReadRig(file, swap)};
        ASSERT_NE(read.rig, nullptr);
        ExpectSameRig(rig, *read.rig);
        // Version 1, then the identifier.
        EXPECT_EQ(file.header[swap ? 3 : 0], 1);
        // The low byte of 0x1122334455667788 comes first in a plain file, so byte 4 is 0x88 and
        // byte 11 is 0x11. Swapping the full eight bytes exchanges the two.
        EXPECT_EQ(file.header[4], swap ? 0x11 : 0x88);
        EXPECT_EQ(file.header[11], swap ? 0x88 : 0x11);
        // The joint count word, and in the block the first joint record's
        // hash.
        EXPECT_EQ(file.header[swap ? 19 : 16], 8);
        uint32_t offset1;
        // The offsets begin at byte 72, so 72 + 4 is the second one, offset 1, where the joint
        // records start in the block.
        std::memcpy(&offset1, &file.header[72 + 4], 4);
        // The offset is itself swapped in the file and must be turned back before it can index the
        // block.
        if (swap)
            offset1 = __builtin_bswap32(offset1);
        uint32_t hash;
        // The hash is the second word of a joint record, after the name offset. memcpy is used
        // because the bytes of a vector promise no alignment for a uint32_t.
        std::memcpy(&hash, &file.block[offset1 + 4], 4);
        EXPECT_EQ(swap ? __builtin_bswap32(hash) : hash, Name::Intern("Root").Hash());
    }
}

TEST_F(RigFileTest, ARigWithoutRagdollOrTableReadsBackWithNeither) {
    Rig rig;
    BuildLevelRig(rig);
    const RigFile file = WriteRig(rig);
    EXPECT_TRUE(file.ragdoll.empty());
    RigHolder read{ReadRig(file)};
    ASSERT_NE(read.rig, nullptr);
    ExpectSameRig(rig, *read.rig);
    // The fixed terms add up to 976 + 16 + 0 + 148 = 1140 bytes, and the name pool adds its own
    // length.
    EXPECT_EQ(RigRsDescriptor().manager->GetSize(read.rig), uint64_t(8 * 122 + 2 * 8 + 0 + rig.NamePool().Count() + 148));
}

// Reads in the machine's own byte order, so it suits files written without the swap. The caller
// must leave four bytes from at on; nothing here checks it.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}
void SetWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// Header layout: version 0, identifier 4, pool 12, joints 16, pairs 20,
// channels 24, levels 28, level bytes 32, bounds 40, offsets 72, then the
// table entry at 104.
constexpr size_t kJoints = 16;
constexpr size_t kLevels = 28;
// One byte per level with the joint count of that level. The eight bytes from 32 to 39 reach
// exactly to the bounds at 40, so there is room for eight levels.
constexpr size_t kLevelBytes = 32;
// Eight words of 4 bytes fill 72 to 103, which puts the table entry at 104.
constexpr size_t kOffsets = 72;
// The word at +4 of this entry is the position of the ragdoll joint table in the block; two of the
// cases below go through it.
constexpr size_t kTableEntry = 104;

// Each corrupt file, every part in a buffer of exactly its size: no rig, one
// error line, nothing leaked.
TEST_F(RigFileTest, RefusesCorruptFiles) {
    Rig rig;
    BuildRig(rig, true);
    const RigFile good = WriteRig(rig);
    {
        // The unpatched file must load first. Otherwise the refusals below could have a cause
        // other than the patch.
        RigHolder read{ReadRig(good)};
        ASSERT_NE(read.rig, nullptr);
    }
    const uint32_t blockSize = uint32_t(good.block.size());
    // The length of the name pool. The pool lies at the start of the block, so byte pool - 1 is
    // the zero that ends the last name.
    const uint32_t pool = Word(good.header, 12);
    // Position of offset t in the header: t = 7 gives 72 + 28 = 100.
    auto offset = [&](int t) { return kOffsets + 4 * size_t(t); };
    struct Case {
        const char* what;
        std::function<void(RigFile&)> corrupt;
    };
    // Each case changes a single thing in a copy of the good file, or a few words that depend on
    // each other. Positions in the block follow from the record sizes: 8 bytes per joint record
    // and 2 per parent, so 8 * 7 reaches the record of joint 7 and 2 * 2 the parent of joint 2.
    const Case cases[] = {
        {"offset 7 is not joints x 64 + offset 6",
         [&](RigFile& f) { SetWord(f.header, offset(7), Word(f.header, offset(7)) + 4); }},
        {"version 2", [&](RigFile& f) { SetWord(f.header, 0, 2); }},
        {"the pool past offset 1", [&](RigFile& f) { SetWord(f.header, offset(0), Word(f.header, offset(1)) - 1); }},
        {"the names over the parents",
         [&](RigFile& f) { SetWord(f.header, offset(2), Word(f.header, offset(1)) + 8); }},
        {"offsets out of order", [&](RigFile& f) { SetWord(f.header, offset(3), Word(f.header, offset(2)) - 16); }},
        {"the tables past the block",
         [&](RigFile& f) {
             SetWord(f.header, offset(6), blockSize);
             // Moved along with offset 6 so that their distance stays 8 * 64 = 512. The rule from
             // the first case still holds, and it is the end of the block that is overstepped.
             SetWord(f.header, offset(7), blockSize + 8 * 64);
         }},
        {"a name without its zero", [&](RigFile& f) { f.block[pool - 1] = 'x'; }},
        {"a name offset past the pool",
         [&](RigFile& f) { f.block[Word(f.header, offset(1)) + 8 * 7] = uint8_t(pool); }},
        {"a parent after its joint",
         [&](RigFile& f) { f.block[Word(f.header, offset(2)) + 2 * 2] = 5; }},
        {"a joint its own parent", [&](RigFile& f) { f.block[Word(f.header, offset(2)) + 2 * 1] = 1; }},
        {"0 levels", [&](RigFile& f) { SetWord(f.header, kLevels, 0); }},
        {"9 levels", [&](RigFile& f) { SetWord(f.header, kLevels, 9); }},
        {"level 0 short of the joints", [&](RigFile& f) { f.header[kLevelBytes] = 7; }},
        {"a coarser level with more joints", [&](RigFile& f) { f.header[kLevelBytes + 2] = 6; }},
        {"255 joints",
         [&](RigFile& f) {
             SetWord(f.header, kJoints, 255);
             // Keeps offset 7 in step with the new joint count, 255 * 64 = 16320 bytes after
             // offset 6, so the file isn't refused for the mismatch of the first case.
             SetWord(f.header, offset(7), Word(f.header, offset(6)) + 255 * 64);
         }},
        {"the joint table past the block", [&](RigFile& f) { SetWord(f.header, kTableEntry + 4, blockSize + 16); }},
        {"a joint table count past the block",
         [&](RigFile& f) { SetWord(f.block, Word(f.header, kTableEntry + 4) + 4, 0x10000000u); }},
        {"a bad ragdoll block", [&](RigFile& f) { f.ragdoll.resize(f.ragdoll.size() / 2); }},
        {"no ragdoll block", [&](RigFile& f) { f.ragdoll.clear(); }},
        {"no rig code", [&](RigFile& f) { SetWord(f.header, f.header.size() - 8, 0); }},
        {"a cut header", [&](RigFile& f) { f.header.resize(60); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the patches don't add up.
        RigFile bad = good;
        c.corrupt(bad);
        TraceCapture trace;
        RigHolder read{ReadRig(bad)};
        EXPECT_EQ(read.rig, nullptr);
        // Exactly one line: the reader has to report the refusal, and must not go on to report
        // follow-up errors.
        EXPECT_EQ(trace.ErrorCount(), 1);
    }
}

TEST_F(RigFileTest, RefusesARagdollMappedPastTheJoints) {
    Rig rig;
    // Three joints, 0 to 2, in a chain where joint 0 gets the parent -1. The chain mapper uses
    // joints 1 to 3, so its last bone points one past the end.
    for (int32_t j = 0; j < 3; ++j)
        rig.AddJoint(JointName(j), j - 1, MakeJoint(vec3(0.0f, 1.0f, 0.0f)));
    Ragdoll* setup = Ragdoll::CreateRecord();
    setup->m_pRagdoll = MakeChainRagdoll(3);
    setup->m_pBindposeToRagdoll = MakeChainMapper(PkSkeletonMapper::Direction::AnimationToRagdoll, 3);
    rig.SetRagdollSetup(setup);
    // Writing such a rig succeeds; the mapping is checked against the joint count when the file is
    // read.
    const RigFile file = WriteRig(rig);
    TraceCapture trace;
    RigHolder read{ReadRig(file)};
    EXPECT_EQ(read.rig, nullptr);
    EXPECT_TRUE(trace.Contains("maps bones past"));
}

// A mounted rig loads by name through the blocking get, its data part split
// into the table block and the ragdoll block by the hash record.
TEST_F(RigFileTest, LoadsByNameWithItsRagdollBlock) {
    ASSERT_TRUE(Rs_Init());
    Rig rig;
    BuildRig(rig, true);
    MemFile extra;
    MemFile data;
    // Filled by WriteMungedParts and handed to the entry below. The load needs it to find where
    // the ragdoll block starts in the data.
    RsHashRecord hash{};
    RsCacheHelper helper;
    RigRsDescriptor().manager->WriteMungedParts(&rig, RigRsDescriptor(), helper, extra, data, hash);
    // The strings are built with explicit sizes because the bytes contain zeros, at which a plain
    // C string would end.
    RsMemFile* file = new RsMemFile(
        "rigs", {RsMemFile::Entry("Rigs/Mech", &RigRsDescriptor(),
                                  std::string(reinterpret_cast<const char*>(data.Data()), size_t(data.GetSize())),
                                  std::string(reinterpret_cast<const char*>(extra.Data()), size_t(extra.GetSize())),
                                  hash)});
    ASSERT_TRUE(file->EnsureBound());
    ASSERT_GE(Rs_MountFile(file), 0);
    {
        // The lock is held for the registration of names and dropped at the closing brace, before
        // the load by name begins.
        OsLock hold(Rs_MountLock());
        file->RegisterNames();
    }
    const Rig* loaded = RsRef<Rig>::Resolve("Rigs/Mech").Get();
    ASSERT_NE(loaded, nullptr);
    ExpectSameRig(rig, *loaded);
    // The mounted files are cleared and the system shut down before the file is deleted, so
    // nothing still refers to it. The loaded pointer must not be used after this.
    Rs_ClearMountedFiles();
    Rs_Shutdown();
    delete file;
}

TEST(Rig, FindJointSearchesForwardFromTheStartThenFromTheFirstJoint) {
    Rig rig;
    BuildLevelRig(rig);
    const Name hips = Name::Intern("Hips");
    EXPECT_EQ(rig.FindJoint(hips), 1);
    // The search covers joints 3 to 7 and stops there, so Hips at index 1 isn't found. With false
    // in the next line it begins again at joint 0 and finds it.
    EXPECT_EQ(rig.FindJoint(hips, 3, true), Rig::kNoJoint);
    EXPECT_EQ(rig.FindJoint(hips, 3, false), 1);
    EXPECT_EQ(rig.FindJoint(Name::Intern("Head"), 3, true), 5);
    EXPECT_EQ(rig.FindJoint(Name::Intern("Tail")), Rig::kNoJoint);
    // An empty name matches no joint.
    EXPECT_EQ(rig.FindJoint(Name()), Rig::kNoJoint);
    EXPECT_STREQ(rig.JointNameText(7), "RightHand");
}

TEST(Rig, BindTransformsComposeUpToAnAncestorOrTheRoot) {
    Rig rig;
    BuildLevelRig(rig);
    // Turns make the order of composition show.
    const Transform given{vec3(0.2f, 0.0f, 0.0f), quat::FromAxisAngle(vec3(0, 1, 0), 0.3f)};
    const JointTransform start = JointTransform::FromRigid(given);
    auto bind = [&](int32_t j) { return rig.GetReferenceLocalTransform(j); };
    // For the root the answer is its own bind transform, and the given transform plays no part.
    ExpectSameTransform(rig.GetJointTransformRelativeTo(0, given, 1), bind(0));
    // Head (5) hangs from Spine (2), Hips (1), Root (0).
    ExpectSameTransform(rig.GetJointTransformRelativeTo(5, given, 1), JointTransform::Multiply(start, bind(2)));
    // The given transform takes the place of the bind transform of joint 5, which is why bind(5)
    // is absent here. Parents are multiplied on from the nearest to the root: Spine, Hips, Root.
    // The call with 1 above stops after Spine.
    const JointTransform toRoot = JointTransform::Multiply(
        JointTransform::Multiply(JointTransform::Multiply(start, bind(2)), bind(1)), bind(0));
    ExpectSameTransform(rig.GetJointTransformRelativeTo(5, given, 3), toRoot);
    // The same chain, this time starting from the joint's own bind transform.
    ExpectSameTransform(rig.GetJointModelBindTransform(5),
                        JointTransform::Multiply(JointTransform::Multiply(JointTransform::Multiply(bind(5), bind(2)),
                                                                          bind(1)),
                                                 bind(0)));
    // Relative to the parent, so no ancestor enters: position and rotation are those stored for
    // joint 3.
    const Transform local = rig.GetJointLocalBindTransform(3);
    EXPECT_EQ(local.position, bind(3).translation.xyz());
    EXPECT_EQ(local.rotation, bind(3).rotation);
}

}  // namespace
}  // namespace Yx::test
