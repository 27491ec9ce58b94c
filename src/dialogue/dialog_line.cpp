/*
 * Describes, stores and plays back sets of dialog lines. Text files reach a line or a set through
 * its attribute list, while the binary form goes through paired Write and Read methods whose field
 * order must stay identical, a set handing each of its lines the same stream and reference helper.
 * At run time a DialogSetState points at one set and picks from it either by weighted draw or in
 * order. Both ways use play counts that are built on first use and record the pick in lastIndex.
 * NotifyDone then tells the registered listeners that the set has ended.
 */
#include "dialogue/dialog_line.h"

#include <cstring>

#include "core/random_generator.h"
#include "dialogue/dialog_set_listener.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_manager.h"

namespace Yx {

namespace {

// Texts of the binary form keep at most 255 bytes and their zero.
constexpr size_t kTextBuffer = 256;
// The smallest line: three empty strings, two empty references (a length
// word each), four bytes and a float.
constexpr uint64_t kMinLineBytes = 3 * 4 + 2 * 4 + 4 + 4;

// A short write counts as a failure just as an error does, since the result must equal the full
// count.
bool WriteBytes(BinaryStream& out, const void* bytes, uint32_t count) {
    return out.GetFile().Write(bytes, count) == int64_t(count);
}

bool ReadBytes(BinaryStream& in, void* bytes, uint32_t count) {
    return in.GetFile().Read(bytes, count) == int64_t(count);
}

// The bytes are split by shifts, low byte first, so the host's own byte order plays no part:
// 0x0102 goes out as 02 01, or as 01 02 when the stream swaps.
bool WriteU16(BinaryStream& out, uint16_t value) {
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    if (out.Swaps())
        std::swap(bytes[0], bytes[1]);
    return WriteBytes(out, bytes, 2);
}

bool ReadU16(BinaryStream& in, uint16_t& value) {
    uint8_t bytes[2];
    if (!ReadBytes(in, bytes, 2))
        return false;
    value = uint16_t(bytes[0] | (bytes[1] << 8));
    return true;
}

// The bits are fetched as an integer and copied over unchanged, because reading the integer
// through a float pointer would break the aliasing rules. No range check is made, so a NaN in the
// data reaches the field.
bool ReadFloat(BinaryStream& in, float& value) {
    uint32_t bits = 0;
    if (in.ReadU32(bits) != 1)
        return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// A text of the binary form into buffer; false when the bytes end early.
bool ReadText(BinaryStream& in, char (&buffer)[kTextBuffer]) { return in.ReadString(sizeof buffer, buffer) >= 0; }

bool WriteRef(BinaryStream& out, const RsCacheHelper& refs, const RsRefBase& ref) {
    return refs.WriteRef(out, ref.Value());
}

// The reference is assigned only after the helper has accepted the stored value; on failure ref
// keeps what it held before.
bool ReadRef(BinaryStream& in, const RsCacheHelper& refs, RsRef<AnimResource>& ref) {
    uint32_t value = kRsNullRef;
    if (!refs.ReadRef(in, RsRef<AnimResource>::Descriptor(), value))
        return false;
    ref = RsRef<AnimResource>(value);
    return true;
}

// These small functions give the attribute accessors plain signatures over the line's getters and
// setters, so text can use AnimationPriority values although the line keeps each priority in a
// single byte.
AnimationPriority BodyPriority(const DialogLine& line) { return line.GetBodyAnimPriority(); }
void SetBodyPriority(DialogLine& line, const AnimationPriority& value) { line.SetBodyAnimPriority(value); }
AnimationPriority FacePriority(const DialogLine& line) { return line.GetFaceAnimPriority(); }
void SetFacePriority(DialogLine& line, const AnimationPriority& value) { line.SetFaceAnimPriority(value); }

SayLinePriority SetPriority(const DialogSet& set) { return set.GetLinePriority(); }
void SetSetPriority(DialogSet& set, const SayLinePriority& value) { set.SetLinePriority(value); }

// The bit is a template argument, so every flag gets a function of its own whose address an
// accessor can take without carrying any extra data.
template <uint16_t Bit>
bool FlagOf(const DialogSet& set) {
    return set.Has(Bit);
}
template <uint16_t Bit>
void SetFlagOf(DialogSet& set, const bool& on) {
    set.SetFlag(Bit, on);
}

}  // namespace

// A priority added to the enumeration needs an entry here as well, or text that spells its name
// finds nothing registered by this function.
void RegisterSayLinePriorityNames() {
    YX_REGISTER_ENUM(kSLP_DamageLow);
    YX_REGISTER_ENUM(kSLP_ScriptLow);
    YX_REGISTER_ENUM(kSLP_DamageDefault);
    YX_REGISTER_ENUM(kSLP_ScriptDefault);
    YX_REGISTER_ENUM(kSLP_DamageHigh);
    YX_REGISTER_ENUM(kSLP_ScriptHigh);
    YX_REGISTER_ENUM(kSLP_Death);
    YX_REGISTER_ENUM(kSLP_Cutscene);
}

// ---- DialogLine

const AttributeList& DialogLine::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DialogLine, Object>([](AttributeDeclarer<DialogLine>& d) {
        d.Member("Line", &DialogLine::line)
            .SetDescription("Linecode for this line.  Don't forget to add a comment with what the linecode says!!");
        d.Member("SoundCueName", &DialogLine::soundCueName)
            .SetDescription("Sound cue name for this line. THIS IS TO BE USED ONLY FOR NON-LOCALIZED SOUNDS");
        d.Member("OwnerProtoName", &DialogLine::ownerProtoName).SetDescription("Who is to say this line?");
        d.Member("BodyAnim", &DialogLine::bodyAnim);
        d.Member("FaceAnim", &DialogLine::faceAnim);
        d.Member("Weight", &DialogLine::weight).SetDescription("The weight for this line -- unsigned integer form.");
        d.Member("MaxPlays", &DialogLine::maxPlays)
            .SetDescription("Maximum times you want this line to play.  -1 for infinite, 0 for never.");
        d.Member("_BodyAnimPriority", &DialogLine::bodyAnimPriority, true);
        d.Member("_FaceAnimPriority", &DialogLine::faceAnimPriority, true);
        d.Member("PreLinePause", &DialogLine::preLinePause)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription("How long to wait before playing this line");
        // Read from text, never written: the bytes above are.
        d.Accessor<AnimationPriority>("FaceAnimPriority", &FacePriority, &SetFacePriority).ClearFlags(kATTR_Write);
        d.Accessor<AnimationPriority>("BodyAnimPriority", &BodyPriority, &SetBodyPriority).ClearFlags(kATTR_Write);
    });
}

// The chain stops at the first field that fails, leaving the fields before it in the stream. The
// signed fields travel as raw bytes: a maxPlays of -1 goes out as 255, and Read's cast to int8_t
// turns it back into -1.
bool DialogLine::Write(BinaryStream& out, const RsCacheHelper& refs) const {
    const uint8_t bytes[4] = {weight, uint8_t(maxPlays), uint8_t(bodyAnimPriority), uint8_t(faceAnimPriority)};
    return out.WriteString(line.GetName()) > 0 && out.WriteString(soundCueName.name.CStr()) > 0 &&
           out.WriteString(ownerProtoName.CStr()) > 0 && WriteRef(out, refs, bodyAnim) &&
           WriteRef(out, refs, faceAnim) && WriteBytes(out, bytes, 4) && out.WriteFloat(preLinePause) == 1;
}

// Fields are stored as they arrive, so a false answer leaves the line partly overwritten and it
// must not be used.
bool DialogLine::Read(BinaryStream& in, const RsCacheHelper& refs) {
    char text[kTextBuffer];
    if (!ReadText(in, text))
        return false;
    line = LineCode(text);
    if (!ReadText(in, text))
        return false;
    // Only the cue's name is in the binary form. The id and the sample flag are reset so that
    // nothing held from an earlier cue stays attached to the new name.
    soundCueName.id = -1;
    soundCueName.plainSample = false;
    soundCueName.name = Name::Intern(text);
    if (!ReadText(in, text))
        return false;
    ownerProtoName = Name::Intern(text);
    uint8_t bytes[4];
    if (!ReadRef(in, refs, bodyAnim) || !ReadRef(in, refs, faceAnim) || !ReadBytes(in, bytes, 4))
        return false;
    weight = bytes[0];
    maxPlays = int8_t(bytes[1]);
    bodyAnimPriority = int8_t(bytes[2]);
    faceAnimPriority = int8_t(bytes[3]);
    return ReadFloat(in, preLinePause);
}

// ---- DialogSet

const AttributeList& DialogSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DialogSet, Object>([](AttributeDeclarer<DialogSet>& d) {
        RegisterSayLinePriorityNames();  // LinePriority is read by name
        d.Member("Lines", &DialogSet::lines).SetDescription("Lines of dialog");
        d.Member("PostLinePauseRange", &DialogSet::postLinePauseRange)
            .SetDescription("The minimum and maximum amount of time to wait after a line in this set is spoken before "
                            "speaking the next in this sequence.");
        d.Member("PreLinePauseRange", &DialogSet::preLinePauseRange)
            .SetDescription("The minimum and maximum amount of time to wait before a line in this set is spoken "
                            "before speaking the next in this sequence.");
        d.Accessor<SayLinePriority>("LinePriority", &SetPriority, &SetSetPriority)
            .SetDescription("Priority at which these lines will be played");
        // Flags carries all the bits in one member. The five bool attributes below are views of
        // single bits in it, so they have writing cleared; LinePriority has no raw counterpart in
        // this list and stays writable.
        d.Member("Flags", &DialogSet::flags, true);
        d.Accessor<bool>("bSayAllLinesInSet", &FlagOf<kSayAllLinesInSet>, &SetFlagOf<kSayAllLinesInSet>)
            .SetDescription("Should we say all the lines in the set at once (for sequences ONLY!)")
            .ClearFlags(kATTR_Write);
        d.Accessor<bool>("bReadSequentially", &FlagOf<kReadSequentially>, &SetFlagOf<kReadSequentially>)
            .SetDescription("Read this line sequentially or randomly?")
            .ClearFlags(kATTR_Write);
        d.Accessor<bool>("bPreserveIndex", &FlagOf<kPreserveIndex>, &SetFlagOf<kPreserveIndex>)
            .SetDescription("Should we preserve the last spoken line's index or reset it to the beginning (for "
                            "sequences ONLY!)")
            .ClearFlags(kATTR_Write);
        d.Accessor<bool>("bFinishLine", &FlagOf<kFinishLine>, &SetFlagOf<kFinishLine>)
            .SetDescription("Should we finish the current line before starting a new one.")
            .ClearFlags(kATTR_Write);
        d.Accessor<bool>("bLocalSpeakerOnly", &FlagOf<kLocalSpeakerOnly>, &SetFlagOf<kLocalSpeakerOnly>)
            .SetDescription("Only play the sound if speaker is the local player?")
            .ClearFlags(kATTR_Write);
    });
}

bool DialogSet::Write(BinaryStream& out, const RsCacheHelper& refs) const {
    if (out.WriteU32(lines.Count()) != 1)
        return false;
    for (const DialogLine& line : lines)
        if (!line.Write(out, refs))
            return false;
    return out.WriteFloat(postLinePauseRange.min) == 1 && out.WriteFloat(postLinePauseRange.max) == 1 &&
           out.WriteFloat(preLinePauseRange.min) == 1 && out.WriteFloat(preLinePauseRange.max) == 1 &&
           WriteU16(out, uint16_t(linePriority)) && WriteU16(out, flags);
}

// Each false answer sets problem, which must not be null; success leaves it untouched. A line
// takes at least 28 bytes (12 + 8 + 4 + 4), so a count of 10 is refused with fewer than 280 bytes
// left. The product is taken in 64 bits because a damaged count could wrap a 32-bit one and pass
// the test.
bool DialogSet::Read(BinaryStream& in, const RsCacheHelper& refs, const char** problem) {
    uint32_t count = 0;
    if (in.ReadU32(count) != 1) {
        *problem = "a set's line count is missing";
        return false;
    }
    // Checked before anything is sized by it.
    if (uint64_t(count) * kMinLineBytes > in.BytesLeft()) {
        *problem = "a set has more lines than the bytes hold";
        return false;
    }
    if (!lines.TryResize(count)) {
        *problem = "out of memory";
        return false;
    }
    for (DialogLine& line : lines) {
        if (!line.Read(in, refs)) {
            *problem = "a line is cut short or names a reference that is refused";
            return false;
        }
    }
    uint16_t priority = 0;
    if (!ReadFloat(in, postLinePauseRange.min) || !ReadFloat(in, postLinePauseRange.max) ||
        !ReadFloat(in, preLinePauseRange.min) || !ReadFloat(in, preLinePauseRange.max) || !ReadU16(in, priority) ||
        !ReadU16(in, flags)) {
        *problem = "a set is cut short";
        return false;
    }
    // The priority was read as an unsigned word; the cast restores the sign of a negative one.
    linePriority = int16_t(priority);
    // This test comes after the whole set has been read, so on this refusal the stream already
    // stands past the set's flags.
    if (count > kMaxLines) {
        *problem = kTooManyLines;
        return false;
    }
    return true;
}

// ---- DialogSetState

DialogSetState::DialogSetState(const DialogSet* set, const Name& name, uint32_t resource)
    : m_set(set), m_name(name), m_resource(resource) {}

// The state owns the two arrays but neither the listeners nor the set they refer to.
DialogSetState::~DialogSetState() {
    delete m_playCounts;
    delete m_listeners;
}

// The counts are built once and then kept, so plays used up stay used up for the life of this
// state. Each entry points into the set's own line array: the set must outlive the state and its
// lines must not be resized meanwhile. A null set gives an empty array.
Array<LinePlayCount>& DialogSetState::GetPlayCounts() {
    if (m_playCounts == nullptr) {
        m_playCounts = new Array<LinePlayCount>(kMEMTAG_Container);
        if (m_set != nullptr) {
            m_playCounts->Reserve(m_set->lines.Count());
            for (const DialogLine& line : m_set->lines)
                m_playCounts->PushBack(LinePlayCount{&line, int32_t(line.maxPlays)});
        }
    }
    return *m_playCounts;
}

// Answers the index of the line drawn, or -1 when none can be said. The play count is not spent
// here, unlike in NextSequentialLine.
int32_t DialogSetState::PickRandomLine(RandomGenerator& random) {
    const Array<LinePlayCount>& counts = GetPlayCounts();
    const int32_t n = int32_t(counts.Count());
    if (n == 0)
        return -1;
    // A negative remaining count means no limit, so only 0 rules a line out. The line said last is
    // skipped to avoid a repeat, unless it is the set's only line.
    auto candidate = [&](int32_t i) { return counts[uint32_t(i)].remaining != 0 && (i != lastIndex || n == 1); };
    uint32_t sum = 0;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        if (candidate(i)) {
            any = true;
            sum += counts[uint32_t(i)].line->weight;
        }
    }
    // Leaving before the draw means the generator does not advance when there is nothing to choose
    // from. Peers that share a simulation generator must make the same number of draws, so keep
    // this order.
    if (!any)
        return -1;
    // Each candidate owns a stretch of the range as long as its weight. With weights 10, 30 and 60
    // the sum is 100; a scaled draw of 35 drops to 25 after the first line and to -5 after the
    // second, so index 1 is picked. A weight of 0 owns no stretch and cannot take d below zero.
    int64_t d = int64_t(ScaleRandomDraw(random.Next(), sum));
    for (int32_t i = 0; i < n; ++i) {
        if (!candidate(i))
            continue;
        d -= counts[uint32_t(i)].line->weight;
        if (d < 0) {
            lastIndex = int8_t(i);
            return i;
        }
    }
    return -1;
}

// Applies only to sets that are both sequential and said in full. The pass is over when the
// highest line with plays left is the current one: with counts -1, -1, 0 that is index 1, so the
// spent third line is not waited for. With no plays left anywhere highest is -1, which matches a
// currentIndex that is back at its start.
bool DialogSetState::IsPassComplete() {
    if (m_set == nullptr || !m_set->Has(DialogSet::kReadSequentially) || !m_set->Has(DialogSet::kSayAllLinesInSet))
        return false;
    const Array<LinePlayCount>& counts = GetPlayCounts();
    int32_t highest = -1;
    for (int32_t i = int32_t(counts.Count()) - 1; i >= 0; --i) {
        if (counts[uint32_t(i)].remaining != 0) {
            highest = i;
            break;
        }
    }
    return highest == currentIndex;
}

// Advances to the next line that has plays left and spends one of them. Running off the end
// answers null once and rewinds, so the following call searches from the first line again.
LinePlayCount* DialogSetState::NextSequentialLine() {
    if (IsPassComplete())
        return nullptr;
    Array<LinePlayCount>& counts = GetPlayCounts();
    const int32_t n = int32_t(counts.Count());
    int32_t index = int32_t(currentIndex) + 1;
    while (index < n && counts[uint32_t(index)].remaining == 0)
        ++index;
    if (index >= n) {
        currentIndex = -1;
        lastIndex = -1;
        return nullptr;
    }
    currentIndex = int8_t(index);
    lastIndex = currentIndex;
    LinePlayCount& entry = counts[uint32_t(index)];
    // Only positive counts go down, which keeps an unlimited -1 from changing.
    if (entry.remaining > 0)
        --entry.remaining;
    // Saying the final line rewinds currentIndex at once, after which the index no longer shows
    // that the end was reached; passComplete records it, and lastIndex still names the line.
    if (index == n - 1) {
        passComplete = true;
        currentIndex = -1;
    }
    return &entry;
}

void DialogSetState::AddDoneListener(DialogSetCompletedListener& listener) {
    if (m_listeners == nullptr)
        m_listeners = new Array<DialogSetCompletedListener*>(kMEMTAG_Container);
    m_listeners->PushBack(&listener);
}

// Removes one entry only, so a listener added twice remains listed once.
void DialogSetState::RemoveDoneListener(DialogSetCompletedListener& listener) {
    if (m_listeners == nullptr)
        return;
    const int32_t index = m_listeners->Find(&listener);
    if (index >= 0)
        m_listeners->RemoveAt(uint32_t(index));
}

void DialogSetState::NotifyDone() {
    if (m_listeners == nullptr)
        return;
    // A listener told may remove itself or one not yet told.
    const Array<DialogSetCompletedListener*> told = *m_listeners;
    // The loop walks the copy but checks the live list before each call, so a listener removed by
    // an earlier one is not called. One added during the loop is not in the copy and waits for the
    // next completion.
    for (DialogSetCompletedListener* listener : told)
        if (m_listeners->Find(listener) >= 0)
            listener->OnDialogSetCompleted(m_name);
}

}  // namespace Yx
