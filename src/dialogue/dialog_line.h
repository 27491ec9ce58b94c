// Dialog lines and dialog sets: what a character says outside the battle
// chatter. A DialogLine names one voice line by its line code (or, for a
// sound that is not localised, a raw cue), who speaks it, its animations,
// how likely it is to be chosen, how often it may be said and how long to
// wait before it. A DialogSet groups lines under one SayLinePriority and says
// how they are read (in order or at random, all at once, keeping the reading
// position or not). A voice keeps one DialogSetState per set it can play.
//
// The binary form of a line and a set (inside the dialog-set resources):
// multi-byte values in the target byte order on write, little-endian on
// read; a string is a u32 length that counts its terminating zero, then the
// bytes with that zero (a missing text: the u32 0 alone), cut at 255 bytes
// on read.
//
// Line:  line-code name, cue name, owner name (strings); body and face
//        animation references; Weight (u8); MaxPlays, body and face
//        priorities (s8 each); PreLinePause (f32).
// Set:   u32 line count, the lines, PostLinePauseRange and PreLinePauseRange
//        (four f32), LinePriority and Flags (u16 each).
//
// The reading indices are signed bytes: a set holds at most 127 lines, and
// a longer one is refused when read.
//
// Lock-step: a DialogSetState is simulation state; its one random draw comes
// from the generator its caller passes (the voice's simulation generator).
// Line codes are compared by equality only. Main thread only.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/animation_priority.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "dialogue/line_codes/line_code.h"
#include "resources/rs_ref.h"

namespace Yx {

class AttributeList;
class BinaryStream;
class DialogSetCompletedListener;
class RandomGenerator;
struct RsCacheHelper;

// Higher wins; the "Damage" values are refused while the speaker is dead.
enum SayLinePriority : int32_t {
    kSLP_DamageLow = 0,
    kSLP_ScriptLow = 1,
    kSLP_DamageDefault = 2,
    kSLP_ScriptDefault = 3,
    kSLP_DamageHigh = 4,
    kSLP_ScriptHigh = 5,
    kSLP_Death = 6,
    kSLP_Cutscene = 7,
};

struct DialogLine {
    static const AttributeList& GetAttributeList();

    AnimationPriority GetBodyAnimPriority() const { return AnimationPriority(int32_t(bodyAnimPriority)); }
    void SetBodyAnimPriority(int32_t priority) { bodyAnimPriority = int8_t(uint8_t(uint32_t(priority))); }
    AnimationPriority GetFaceAnimPriority() const { return AnimationPriority(int32_t(faceAnimPriority)); }
    void SetFaceAnimPriority(int32_t priority) { faceAnimPriority = int8_t(uint8_t(uint32_t(priority))); }

    // Writes the binary form; false when a write fails.
    bool Write(BinaryStream& out, const RsCacheHelper& refs) const;
    // Reads the binary form; false (logged by the caller) when the bytes
    // end early or a reference is refused.
    bool Read(BinaryStream& in, const RsCacheHelper& refs);

    LineCode line;  // none: the line is the plain cue soundCueName
    SoundCue soundCueName;
    Name ownerProtoName;  // empty: the voice that plays the set
    RsRef<AnimResource> bodyAnim;
    RsRef<AnimResource> faceAnim;
    uint8_t weight = 1;
    int8_t maxPlays = -1;  // -1 unlimited, 0 never
    int8_t bodyAnimPriority = int8_t(kAP_Gesture);
    int8_t faceAnimPriority = int8_t(kAP_FaceAnim);
    float preLinePause = -1.0f;  // seconds; negative: drawn from the set's range
};

struct DialogSet {
    // The bits of flags.
    enum : uint16_t {
        kSayAllLinesInSet = 1,
        kReadSequentially = 2,
        kPreserveIndex = 4,
        kFinishLine = 8,
        kLocalSpeakerOnly = 16,
    };
    static constexpr uint16_t kDefaultFlags = kPreserveIndex;
    // The reading indices are signed bytes.
    static constexpr uint32_t kMaxLines = 127;
    // Read's problem for a set refused for its length alone.
    static constexpr const char* kTooManyLines = "a set has more than 127 lines";

    static const AttributeList& GetAttributeList();

    SayLinePriority GetLinePriority() const { return SayLinePriority(int32_t(linePriority)); }
    void SetLinePriority(int32_t priority) { linePriority = int16_t(uint16_t(uint32_t(priority))); }
    bool Has(uint16_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint16_t flag, bool on) { flags = on ? uint16_t(flags | flag) : uint16_t(flags & ~flag); }

    bool Write(BinaryStream& out, const RsCacheHelper& refs) const;
    // Reads the record into this set (its line array resized to the count,
    // new lines at their defaults). False, with *problem set, when the bytes
    // end early, the count is more than they can hold, or the set has more
    // than kMaxLines lines (the record is then read to its end first, so
    // that the records after it still read).
    bool Read(BinaryStream& in, const RsCacheHelper& refs, const char** problem);

    Array<DialogLine> lines;
    Range<float> postLinePauseRange{0.0f, 0.0f};  // seconds
    Range<float> preLinePauseRange{0.0f, 0.0f};   // seconds
    int16_t linePriority = int16_t(kSLP_ScriptDefault);
    uint16_t flags = kDefaultFlags;
};

// A line and how many more times it may be said (-1: unlimited).
struct LinePlayCount {
    const DialogLine* line = nullptr;
    int32_t remaining = -1;
};

// What one voice keeps for one set it can play.
class DialogSetState {
public:
    DialogSetState(const DialogSet* set, const Name& name, uint32_t resource);
    ~DialogSetState();
    DialogSetState(const DialogSetState&) = delete;
    DialogSetState& operator=(const DialogSetState&) = delete;

    const DialogSet* Set() const { return m_set; }
    const Name& GetName() const { return m_name; }
    uint32_t Resource() const { return m_resource; }

    // One entry per line, in line order, made on the first call from the
    // lines' MaxPlays; later calls answer the same array.
    Array<LinePlayCount>& GetPlayCounts();
    // The index of a randomly chosen line (stored as the last index), or -1.
    // Draws one value from random when there is a candidate.
    int32_t PickRandomLine(RandomGenerator& random);
    // The next playable line of sequential reading, or null.
    LinePlayCount* NextSequentialLine();
    // A sequential say-all set whose reading has reached its last playable
    // line.
    bool IsPassComplete();

    void AddDoneListener(DialogSetCompletedListener& listener);
    // Removes the first entry of listener; nothing when absent.
    void RemoveDoneListener(DialogSetCompletedListener& listener);
    // Tells every listener, in the order added, the set's name; they stay.
    void NotifyDone();
    uint32_t DoneListenerCount() const { return m_listeners != nullptr ? m_listeners->Count() : 0; }

    int8_t currentIndex = -1;
    int8_t lastIndex = -1;
    bool passComplete = false;
    float nextAllowedTime = 0.0f;  // world seconds

private:
    const DialogSet* m_set;
    Name m_name;
    uint32_t m_resource;
    Array<LinePlayCount>* m_playCounts = nullptr;
    Array<DialogSetCompletedListener*>* m_listeners = nullptr;
};

// floor(r x 2^-32 x sum) exactly, for every sum a set can hold.
inline uint32_t ScaleRandomDraw(uint32_t r, uint32_t sum) { return uint32_t((uint64_t(r) * sum) >> 32); }

// Registers the value names of SayLinePriority; calling again changes
// nothing. The enum export and DialogSet's attributes call it.
void RegisterSayLinePriorityNames();

}  // namespace Yx
