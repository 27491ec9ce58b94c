/*
 * Takes dialog set resources through their two forms: text read by the type's descriptor, and
 * bytes written and read by its manager. Helpers wrap each step, so a test can go from text to
 * object to bytes and back, then compare the bytes. Edge cases skip the text and hand the reader
 * bytes put together word by word. A refused form comes back as null; an object that was read
 * belongs to the test, which gives it back through Destroy.
 */
#include "dialogue/dialog_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/text/text_input_data_stream.h"
#include "profile/sample_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

std::vector<uint8_t> Bytes(MemFile& file) {
    return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize());
}

// Reads text as the munging reads a source file.
template <class T>
T* ReadText(const std::string& text) {
    // The descriptor's reader makes the object itself and leaves its address in holder. The
    // expectation here doesn't stop the test, so after a failed read the caller may get null and
    // has to assert on the pointer before using it.
    Rs_Descriptor& descriptor = T::StaticRsDescriptor();
    TextInputDataStream in(text.c_str(), text.size());
    void* holder = nullptr;
    EXPECT_TRUE(descriptor.reader(&holder, in)) << text;
    return static_cast<T*>(holder);
}

// The object was made through the resource type's own machinery, so it goes back to the manager
// named by the same descriptor instead of to a plain delete.
template <class T>
void Destroy(T* object) {
    T::StaticRsDescriptor().manager->DestroyObject(T::StaticRsDescriptor(), object);
}

// Manager stands first among the parameters because it must be named by the caller, while T is
// deduced from the object. With swap true each value wider than a byte is written in the opposite
// byte order.
template <class Manager, class T>
std::vector<uint8_t> Munge(const T& object, bool swap = false) {
    MemFile file;
    EXPECT_TRUE(Manager::Write(object, file, RsCacheHelper(), swap));
    return Bytes(file);
}

// The cast is there because the bytes are const while MemFile takes a plain pointer. Callers pass
// temporaries such as Bytes(file), which are gone by the next statement, so the object read must
// not keep pointers into them.
template <class Manager>
auto ReadBytes(const std::vector<uint8_t>& bytes) {
    MemFile file(const_cast<uint8_t*>(bytes.data()), bytes.size(), false, false);
    return Manager::Read(file, RsCacheHelper(), "test");
}

// The sample resources, as written by the munging and read back.
TEST(DialogSetResources, TheSamplesSurviveMungingAndReadingBack) {
    DialogSets* sets = ReadText<DialogSets>(test::SampleText("Audio/Dialog/Sample.Dialg"));
    ASSERT_NE(sets, nullptr);
    ASSERT_EQ(sets->dialogSets.Count(), 3u);
    const DialogSet* greetings = sets->Find(Name::Intern("Greetings"));
    ASSERT_NE(greetings, nullptr);
    EXPECT_FALSE(greetings->Has(DialogSet::kReadSequentially));
    EXPECT_TRUE(greetings->Has(DialogSet::kPreserveIndex));
    EXPECT_EQ(greetings->GetLinePriority(), kSLP_ScriptLow);
    ASSERT_EQ(greetings->lines.Count(), 3u);
    EXPECT_EQ(greetings->lines[0].weight, 3);
    EXPECT_EQ(greetings->lines[1].maxPlays, 2);
    EXPECT_FALSE(greetings->lines[2].line.IsValid());
    EXPECT_EQ(greetings->lines[2].soundCueName.name, Name::Intern("Tone1k"));
    const DialogSet* briefing = sets->Find(Name::Intern("Briefing"));
    ASSERT_NE(briefing, nullptr);
    // The whole flag word is compared here, so a flag too many fails as surely as a missing one,
    // unlike the single Has checks on Greetings.
    EXPECT_EQ(briefing->flags, DialogSet::kReadSequentially | DialogSet::kPreserveIndex);
    EXPECT_EQ(briefing->lines[1].GetBodyAnimPriority(), kAP_Overlay);
    const DialogSet* victory = sets->Find(Name::Intern("Victory"));
    ASSERT_NE(victory, nullptr);
    EXPECT_EQ(victory->flags, DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet |
                                  DialogSet::kPreserveIndex | DialogSet::kFinishLine);
    EXPECT_EQ(victory->lines[1].GetFaceAnimPriority(), kAP_CinematicLipsync);

    const std::vector<uint8_t> munged = Munge<DialogSetsRsMgr>(*sets);
    DialogSets* back = ReadBytes<DialogSetsRsMgr>(munged);
    ASSERT_NE(back, nullptr);
    // Writing the object again stands in for a comparison field by field: equal bytes mean that
    // each written value survived and that the sets come out in the same order.
    EXPECT_EQ(Munge<DialogSetsRsMgr>(*back), munged);
    Destroy(back);
    Destroy(sets);

    DialogReactionSets* reactions = ReadText<DialogReactionSets>(test::SampleText("Audio/Dialog/SampleReactions.SayUh"));
    ASSERT_NE(reactions, nullptr);
    EXPECT_EQ(reactions->dialogSets.Count(), 3u);
    // The table leads from a reaction type's name to the name of the dialog set that answers it,
    // here DT_Cheer to Cheers.
    const Name* cheer = reactions->dialogSetTypesByName.Find(Name::Intern("DT_Cheer"));
    ASSERT_NE(cheer, nullptr);
    EXPECT_EQ(*cheer, Name::Intern("Cheers"));
    ASSERT_EQ(reactions->preloadToLRUCache.Count(), 2u);
    EXPECT_EQ(reactions->preloadToLRUCache[1], LineCode("CHAT008TEXT"));
    const std::vector<uint8_t> reacted = Munge<DialogReactionSetsRsMgr>(*reactions);
    DialogReactionSets* again = ReadBytes<DialogReactionSetsRsMgr>(reacted);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Munge<DialogReactionSetsRsMgr>(*again), reacted);
    Destroy(again);

    // Every truncation of the sample is refused (never read as garbage).
    for (size_t size = 0; size < reacted.size(); ++size) {
        // The cuts run from no bytes at all to all but the last one. The full form was read just
        // above, so a null here comes from the missing tail alone.
        const std::vector<uint8_t> cut(reacted.begin(), reacted.begin() + ptrdiff_t(size));
        EXPECT_EQ(ReadBytes<DialogReactionSetsRsMgr>(cut), nullptr) << size;
    }
    Destroy(reactions);
}

// One set named "S" of one line "L1" (its other values the defaults), in
// both byte orders.
TEST(DialogSetResources, WritesTheGoldenBytesInBothByteOrders) {
    // Strings are stored as a u32 length that counts the closing zero, then the characters: "S"
    // takes 2, 'S', 0, and an unset name still takes five bytes. The whole form is 73 bytes. A
    // change to the order or width of a field shows up here even when writer and reader still
    // agree with each other.
    DialogSets sets;
    DialogSet set;
    DialogLine line;
    line.line = LineCode("L1");
    set.lines.PushBack(line);
    sets.dialogSets.Set(Name::Intern("S"), set);
    // clang-format off
    const std::vector<uint8_t> little = {
        1, 0, 0, 0,                 // sets
        2, 0, 0, 0, 'S', 0,         // name
        1, 0, 0, 0,                 // lines
        3, 0, 0, 0, 'L', '1', 0,    // line code
        1, 0, 0, 0, 0,              // cue
        1, 0, 0, 0, 0,              // owner
        1, 0, 0, 0, 0,              // body animation
        1, 0, 0, 0, 0,              // face animation
        1, 0xFF, 5, 8,              // weight, plays, priorities
        0, 0, 0x80, 0xBF,           // pause -1
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        3, 0, 4, 0,                 // priority, flags
        'S', 'g', 'l', 'D',
    };
    // Only values wider than a byte turn round. The pause -1.0 is 0xBF800000, so it ends in 0x80,
    // 0xBF above and starts with 0xBF, 0x80 here; characters, weight, plays and the two animation
    // priorities stay as they are.
    const std::vector<uint8_t> big = {
        0, 0, 0, 1,
        0, 0, 0, 2, 'S', 0,
        0, 0, 0, 1,
        0, 0, 0, 3, 'L', '1', 0,
        0, 0, 0, 1, 0,
        0, 0, 0, 1, 0,
        0, 0, 0, 1, 0,
        0, 0, 0, 1, 0,
        1, 0xFF, 5, 8,
        0xBF, 0x80, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 3, 0, 4,
        'D', 'l', 'g', 'S',
    };
    // clang-format on
    EXPECT_EQ(Munge<DialogSetsRsMgr>(sets), little);
    EXPECT_EQ(Munge<DialogSetsRsMgr>(sets, true), big);
}

// The empty resource is eight bytes; a name read twice keeps its later
// record; an empty preload name is none.
TEST(DialogSetResources, ReadsTheEdgesOfTheForm) {
    const std::vector<uint8_t> empty = Munge<DialogSetsRsMgr>(DialogSets());
    EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0, 'S', 'g', 'l', 'D'}));
    DialogSets* none = ReadBytes<DialogSetsRsMgr>(empty);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->dialogSets.IsEmpty());
    Destroy(none);

    // The table holds one set per name, so a form that names one twice has to be written by hand.
    // The records differ in line count, 3 against 1, and in priority, which shows which of them
    // was kept.
    MemFile file;
    BinaryStream out(file, false);
    DialogSet first;
    first.lines.Resize(3);
    DialogSet second;
    second.lines.Resize(1);
    second.SetLinePriority(kSLP_Death);
    out.WriteU32(2);
    out.WriteString("Twice");
    first.Write(out, RsCacheHelper());
    out.WriteString("Twice");
    second.Write(out, RsCacheHelper());
    out.WriteU32(kDialogSetsTag);
    DialogSets* twice = ReadBytes<DialogSetsRsMgr>(Bytes(file));
    ASSERT_NE(twice, nullptr);
    ASSERT_EQ(twice->dialogSets.Count(), 1u);
    EXPECT_EQ(twice->Find(Name::Intern("Twice"))->lines.Count(), 1u);
    EXPECT_EQ(twice->Find(Name::Intern("Twice"))->GetLinePriority(), kSLP_Death);
    Destroy(twice);

    DialogReactionSets reactions;
    // The code without a name must keep its place in the list: two entries go in and two come out,
    // with the named one still at index 1.
    reactions.preloadToLRUCache.PushBack(LineCode());
    reactions.preloadToLRUCache.PushBack(LineCode("CHAT002TEXT"));
    DialogReactionSets* back = ReadBytes<DialogReactionSetsRsMgr>(Munge<DialogReactionSetsRsMgr>(reactions));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->preloadToLRUCache.Count(), 2u);
    EXPECT_FALSE(back->preloadToLRUCache[0].IsValid());
    EXPECT_EQ(back->preloadToLRUCache[1], LineCode("CHAT002TEXT"));
    Destroy(back);
}

// Hostile forms are refused whole: counts beyond the bytes (before any
// table or array is sized), a table needing more than 2^20 buckets, a
// missing or wrong tag. A set of 128 lines is dropped and the others kept.
TEST(DialogSetResources, RefusesCorruptForms) {
    // Builds a form out of u32 values alone, enough for counts and a tag, since each case must be
    // refused before a name or a line is reached.
    auto words = [](std::initializer_list<uint32_t> values) {
        MemFile file;
        BinaryStream out(file, false);
        for (const uint32_t value : values)
            out.WriteU32(value);
        return Bytes(file);
    };
    EXPECT_EQ(ReadBytes<DialogSetsRsMgr>(words({0xFFFFFFFF, kDialogSetsTag})), nullptr);
    EXPECT_EQ(ReadBytes<DialogSetsRsMgr>(words({0})), nullptr);
    EXPECT_EQ(ReadBytes<DialogSetsRsMgr>(words({0, kDialogReactionSetsTag})), nullptr);
    // A reaction form has its counts in the order sets, types, preloaded codes. At eight bytes a
    // type 0x40000000 comes to 2^33, which is 0 in 32 bits, so the comparison with the bytes left
    // must not be made in a wrapped product.
    EXPECT_EQ(ReadBytes<DialogReactionSetsRsMgr>(words({0, 0x40000000, kDialogReactionSetsTag})), nullptr);
    EXPECT_EQ(ReadBytes<DialogReactionSetsRsMgr>(words({0, 0, 0x7FFFFFFF, kDialogReactionSetsTag})), nullptr);
    // floor(8N/7) + 1 above 2^20 with the bytes to back N: refused by the
    // bucket cap alone.
    const uint32_t many = 917505;  // floor(8 x 917505 / 7) + 1 = 1048578
    std::vector<uint8_t> types = words({0, many});
    // Eight zero bytes for each type are two strings of length 0. That makes 917505 x 8 = 7340040
    // bytes, so the count itself looks plausible.
    types.resize(types.size() + size_t(many) * 8 + 8, 0);
    EXPECT_EQ(ReadBytes<DialogReactionSetsRsMgr>(types), nullptr);

    DialogSets sets;
    DialogSet huge;
    // The two sets sit on either side of the limit: 128 lines is one too many, 127 is still
    // accepted. Writing doesn't refuse the larger set, only reading drops it, and the reader has
    // to get past all its lines to find whatever follows.
    huge.lines.Resize(DialogSet::kMaxLines + 1);
    DialogSet small;
    small.lines.Resize(DialogSet::kMaxLines);
    sets.dialogSets.Set(Name::Intern("Huge"), huge);
    sets.dialogSets.Set(Name::Intern("Small"), small);
    DialogSets* kept = ReadBytes<DialogSetsRsMgr>(Munge<DialogSetsRsMgr>(sets));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Find(Name::Intern("Huge")), nullptr);
    ASSERT_NE(kept->Find(Name::Intern("Small")), nullptr);
    EXPECT_EQ(kept->Find(Name::Intern("Small"))->lines.Count(), DialogSet::kMaxLines);
    Destroy(kept);
}

}  // namespace
}  // namespace Yx
