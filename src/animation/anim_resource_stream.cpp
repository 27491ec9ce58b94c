/*
 * Turns a clip into its binary stream and back, and lets the resource system do so through its
 * manager. Writer and reader walk the same fixed sequence of fields, so a change to one needs the
 * same change in the other. The reader gathers and checks values in locals, makes the record
 * halfway, and fills in the rest once the end code has been seen. Events travel as text inside the
 * stream, and a bad record among them costs that event, not the clip. Any other refusal goes
 * through RefuseClip, which logs the reason and answers null.
 */
#include "animation/anim_resource_stream.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/resource_words.h"
#include "animation/skeletal_animation.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/files/mem_file.h"

namespace Yx {

namespace {

constexpr uint32_t kCodeEvents = 0x616E6576;  // "anev"
constexpr uint32_t kCodeEnd = 0x616E696D;     // "anim"
// A read block's room past its bytes.
constexpr uint64_t kBlockSlack = 64;

AnimResource* RefuseClip(const char* name, const char* format, ...) YX_PRINTF_FORMAT(2, 3);
// The result is always null; it is typed as a record so that a caller can log and return in one
// statement.
AnimResource* RefuseClip(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    rw::LogRefusal("AnimResource", name, format, args);
    va_end(args);
    return nullptr;
}

// Reads the event list of the text: "[" records "]". The structure is
// walked first, so that a record which does not parse is left out (with a
// warning) while the others are kept. False when the list itself is broken.
bool ReadEventText(const char* text, size_t length, Array<AnimEventKey>& out, const char* name) {
    TextInputDataStream list(text, length);
    list.SetSourceName(name);
    // A text without tokens counts as an empty list, with no brackets needed.
    if (list.IsExhausted())
        return true;
    if (!list.ReadOpenBracket())
        return false;
    while (!list.TestCloseBracket()) {
        // The offsets before and after the skipped value cut out the text of one record.
        const uint32_t start = list.TokenOffset();
        if (!list.SkipValue())
            return false;
        const uint32_t end = list.ConsumedOffset();
        // The record gets a stream of its own, so a parse error stays there and the list goes on
        // behind the record.
        TextInputDataStream record(text + start, end - start);
        record.SetSourceName(name);
        AnimEventKey key;
        if (ReadStructAttributes(record, key) && !record.HasError()) {
            if (out.PushBack(std::move(key)) < 0)
                return false;
        } else {
            Trace::Printf(TT_Anim, TL_Warning, "AnimResource '%s': an event does not parse; it is left out", name);
        }
        // A comma before the closing bracket is accepted, since the loop tests for the bracket
        // next. Two records without a comma between them leave the loop here, and the bracket
        // check below then refuses the list.
        if (!list.Accept(TextInputDataStream::kTOK_Comma))
            break;
    }
    return list.ReadCloseBracket() && !list.HasError();
}

bool WriteEventText(BinaryStream& stream, const AnimResource& clip) {
    TextOutputDataStream text(kMEMTAG_AnimData);
    if (!TextValue<Array<AnimEventKey>>::Write(text, clip.Events()))
        return false;
    const String& chars = text.Text();
    // The terminator is counted and written; the reader overwrites the last byte of the text with
    // a zero, so a length without it would cost a character.
    const uint32_t length = chars.Length() + 1;
    return rw::Write32(stream, length) && rw::WriteBytes(stream, chars.CStr(), length);
}

}  // namespace

bool WriteAnimResourceFile(const AnimResource& clip, BinaryStream& stream, File* blob) {
    const SkeletalAnimation* animation = clip.GetAnimation();
    // The sampled animation comes first because the reader needs its track counts to check the
    // tables that follow.
    if (animation == nullptr || !animation->WriteParts(stream, blob))
        return false;
    const uint8_t counts[2] = {clip.JointTrackCount(), clip.ChannelTrackCount()};
    bool ok = rw::Write64(stream, clip.Identifier()) && rw::WriteBytes(stream, counts, 2) &&
              rw::WriteBytes(stream, clip.JointTrackTable(), counts[0]) &&
              rw::WriteBytes(stream, clip.ChannelTrackTable(), counts[1]);
    const vec3& root = clip.RootTranslation();
    // The reader picks these out of its own array by index, so the order is part of the format.
    const float timing[7] = {clip.Duration(), clip.InverseDuration(), root.x, root.y, root.z, clip.MotionSpeed(),
                             clip.RotationSpeed()};
    // After a failure ok stays false and the remaining values are skipped. A false result can
    // therefore leave a partly written stream behind.
    for (float value : timing)
        ok = ok && rw::WriteFloat(stream, value);
    ok = ok && rw::Write32(stream, clip.LoopWindows().Count());
    for (const AnimLoopWindow& window : clip.LoopWindows())
        ok = ok && rw::WriteFloat(stream, window.start) && rw::WriteFloat(stream, window.end);
    return ok && rw::Write32(stream, kCodeEvents) && WriteEventText(stream, clip) && rw::Write32(stream, kCodeEnd);
}

AnimResource* ReadAnimResourceFile(BinaryStream& stream, File* blob, const char* name) {
    std::unique_ptr<SkeletalAnimation> animation = SkeletalAnimation::Read(stream, blob);
    if (animation == nullptr)
        return RefuseClip(name, "the sampled animation was refused");
    uint64_t identifier = 0;
    uint8_t counts[2] = {};
    if (!rw::Read64(stream, identifier) || !rw::ReadBytes(stream, counts, 2))
        return RefuseClip(name, "the stream ends before the track tables");
    // A track table entry without a track in the animation would have nothing to drive it, so
    // neither count may exceed the animation's own; fewer is allowed.
    if (counts[0] > animation->GetTrackCount() || counts[1] > animation->GetFloatTrackCount())
        return RefuseClip(name, "%u joint and %u channel tracks, the animation has %d and %d", counts[0], counts[1],
                          animation->GetTrackCount(), animation->GetFloatTrackCount());
    // The counts are single bytes, at most 255, so either table fits its row.
    uint8_t tables[2][256];
    if (!rw::ReadBytes(stream, tables[0], counts[0]) || !rw::ReadBytes(stream, tables[1], counts[1]))
        return RefuseClip(name, "the stream ends inside the track tables");
    // Strictly ascending also means that no joint is driven twice: 3, 5, 5 is refused at track 2.
    for (uint32_t t = 1; t < counts[0]; ++t)
        if (tables[0][t] <= tables[0][t - 1])
            return RefuseClip(name, "joint track %u drives joint %u after joint %u", t, tables[0][t], tables[0][t - 1]);
    float timing[7];
    for (float& value : timing)
        if (!rw::ReadFloat(stream, value))
            return RefuseClip(name, "the stream ends inside the timing");
    const float duration = timing[0];
    if (!std::isfinite(duration) || duration < 0.0f)
        return RefuseClip(name, "a duration of %g", double(duration));
    float inverse = timing[1];
    // With duration 0 the stored inverse is ignored and replaced by 0, the same pair SetDuration
    // makes.
    if (duration == 0.0f)
        inverse = 0.0f;
    else if (!std::isfinite(inverse) || inverse <= 0.0f)
        return RefuseClip(name, "an inverse duration of %g", double(inverse));
    uint32_t windowCount = 0;
    if (!rw::Read32(stream, windowCount))
        return RefuseClip(name, "the stream ends before the loop windows");
    // A window takes 8 bytes, so 24 bytes left allow at most 3. The product is 64 bits wide so
    // that a huge count cannot wrap past the test.
    if (uint64_t(windowCount) * 8 > rw::BytesLeft(stream) || windowCount > kArrayMaxCount)
        return RefuseClip(name, "%u loop windows do not fit the %llu bytes left", windowCount,
                          static_cast<unsigned long long>(rw::BytesLeft(stream)));
    AnimResource* clip = AnimResource::Create();
    if (clip == nullptr)
        return RefuseClip(name, "out of memory");
    // From here on every early return destroys the half-built clip through this guard.
    struct Guard {
        AnimResource* clip;
        ~Guard() { AnimResource::Destroy(clip); }
    } guard{clip};
    for (uint32_t w = 0; w < windowCount; ++w) {
        AnimLoopWindow window;
        if (!rw::ReadFloat(stream, window.start) || !rw::ReadFloat(stream, window.end))
            return RefuseClip(name, "the stream ends inside the loop windows");
        // The condition is stated positively and then negated so that NaN, which fails each
        // comparison, is refused too. In a clip of 1 s, 0.2 to 1 passes, while 0.5 to 0.5 is
        // refused as empty.
        if (!(window.start >= 0.0f && window.end > window.start && window.end <= duration))
            return RefuseClip(name, "loop window %u runs from %g to %g in a clip of %g s", w, double(window.start),
                              double(window.end), double(duration));
        if (!clip->AddLoopWindow(window.start, window.end))
            return RefuseClip(name, "out of memory");
    }
    uint32_t code = 0;
    uint32_t length = 0;
    if (!rw::Read32(stream, code) || code != kCodeEvents)
        return RefuseClip(name, "no event code");
    // The length is compared with the bytes left before the text block is sized by it. A length of
    // 0 passes and means no events.
    if (!rw::Read32(stream, length) || length > rw::BytesLeft(stream))
        return RefuseClip(name, "an event text of %u bytes does not fit the %llu bytes left", length,
                          static_cast<unsigned long long>(rw::BytesLeft(stream)));
    Array<AnimEventKey> events(kMEMTAG_AnimData);
    if (length > 0) {
        Array<char> text(kMEMTAG_AnimData);
        if (!text.TryResize(length) || !rw::ReadBytes(stream, text.Data(), length))
            return RefuseClip(name, "the event text cannot be read");
        // The terminator is forced whatever the file holds, so strlen stays inside the block. An
        // earlier zero byte ends the text there, and a length of 1 gives an empty list.
        text[length - 1] = 0;
        if (!ReadEventText(text.Data(), std::strlen(text.Data()), events, name))
            return RefuseClip(name, "the event list does not parse");
    }
    if (!rw::Read32(stream, code) || code != kCodeEnd)
        return RefuseClip(name, "no end code");

    const int64_t blobBytes = blob != nullptr ? blob->GetSize() : 0;
    clip->SetIdentifier(identifier);
    // The size has to fit 32 bits; a missing blob or a larger one is recorded as 0, which leaves
    // it out of the memory figure.
    clip->SetAnimationDataSize(blobBytes > 0 && blobBytes <= int64_t(UINT32_MAX) ? uint32_t(blobBytes) : 0);
    // The clip takes the animation over only now; on the refusals above, the local pointer still
    // owns and frees it.
    clip->SetAnimation(std::move(animation));
    if (!clip->SetTrackTables(tables[0], counts[0], tables[1], counts[1]))
        return RefuseClip(name, "out of memory");
    clip->SetDurationAndInverse(duration, inverse);
    clip->SetRootTranslation(vec3(timing[2], timing[3], timing[4]));
    clip->SetMotionSpeed(timing[5]);
    clip->SetRotationSpeed(timing[6]);
    // Gives back the room left from growing, since the clip keeps this array for its lifetime.
    events.ShrinkToFit();
    clip->AdoptEvents(std::move(events));
    // Disarms the guard: its destructor then deletes null, which does nothing, and the caller owns
    // the clip.
    guard.clip = nullptr;
    return clip;
}

void* AnimResourceRsMgr::CreateObject(const Rs_Descriptor&) { return AnimResource::Create(); }

void AnimResourceRsMgr::DestroyObject(const Rs_Descriptor&, void* instance) {
    AnimResource::Destroy(static_cast<AnimResource*>(instance));
}

void* AnimResourceRsMgr::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                           File* extra, File* data, RsFile* file) {
    const char* name = rw::EntryName(helper, descriptor, file);
    if (data == nullptr)
        return RefuseClip(name, "no data");
    BinaryStream stream(*data, false);
    // An extra part with nothing left to read is passed on as no blob at all.
    const bool hasBlob = extra != nullptr && extra->GetSize() > extra->Tell();
    return ReadAnimResourceFile(stream, hasBlob ? extra : nullptr, name);
}

void AnimResourceRsMgr::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    const auto* clip = static_cast<const AnimResource*>(instance);
    BinaryStream stream(out, false);
    // A compressed clip is turned away before anything is written, as there is no second file for
    // its bytes. A clip without an animation passes this test and is refused by the writer. There
    // is no result to return, so the log line is the only sign of failure.
    if (clip == nullptr || (clip->GetAnimation() != nullptr &&
                            clip->GetAnimation()->GetKind() == SkeletalAnimation::kCompressed) ||
        !WriteAnimResourceFile(*clip, stream, nullptr))
        Trace::Printf(TT_Anim, TL_Error, "%s: the clip cannot be written as one stream", descriptor.name);
}

void AnimResourceRsMgr::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper&, File& extra,
                                         File& data, RsHashRecord&) {
    const auto* clip = static_cast<const AnimResource*>(instance);
    BinaryStream stream(data, false);
    // The extra file serves as the blob, so both kinds of clip can be written this way. Bytes
    // written before a failure are not taken back here.
    if (clip == nullptr || !WriteAnimResourceFile(*clip, stream, &extra))
        Trace::Printf(TT_Anim, TL_Error, "%s: the clip cannot be written", descriptor.name);
}

void AnimResourceRsMgr::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    rw::AddBuffer(out, unpackedSize, kBlockSlack, kMEMTAG_AnimData);
}

// Counterpart of FillBuffers, to be given the array that it filled.
void AnimResourceRsMgr::ReleaseBuffers(Array<RsBuffer>& buffers) { rw::FreeBuffers(buffers); }

uint64_t AnimResourceRsMgr::GetSize(const void* instance) {
    return instance != nullptr ? static_cast<const AnimResource*>(instance)->MemorySize() : 0;
}

}  // namespace Yx
