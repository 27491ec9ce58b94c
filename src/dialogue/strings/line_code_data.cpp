/*
 * Packs a line's text, cue and volume into a small record and unpacks them on request. The cue is
 * exchanged for a slot number in one shared table, the volume becomes a half-precision gain, and
 * the text is a heap copy owned by the record. The attribute list goes through the same setters
 * and getters, so data read from files is packed exactly as data set from code. Copying and moving
 * both end in Swap, which leaves the release of the old text to a temporary's destructor.
 */
#include "dialogue/strings/line_code_data.h"

#include <cmath>
#include <utility>

#include "core/c_text.h"
#include "core/half_float.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "platform/os/os_sync.h"

namespace Yx {

// One record per line code: a pointer and four bytes, never a full cue or a
// full-precision volume.
static_assert(sizeof(LineCodeData) <= 2 * sizeof(void*), "LineCodeData stays a pointer and four bytes");

namespace {

// Below this gain the level is the floor without taking the logarithm.
constexpr float kSilentGain = 0.00001f;

// Two string tables may be read on two loading threads at once.
OsCriticalSection& CueTableLock() {
    // Allocated once and never freed, so the lock still works for a table read during process
    // exit.
    static OsCriticalSection* lock = new OsCriticalSection;
    return *lock;
}

const SoundCue& EmptyCue() {
    static const SoundCue empty;
    return empty;
}

}  // namespace

// ---- LineCodeCueTable

uint8_t LineCodeCueTable::Store(const SoundCue& cue) {
    // Without this test an empty name would equal the name of the first free slot and be answered
    // with that slot's number.
    if (cue.name.IsEmpty())
        return 0;
    OsLock lock(CueTableLock());
    // Slots fill upwards from 1 without gaps, so the first empty name proves the cue is new. Slot
    // 0 is skipped to keep it empty.
    for (uint32_t slot = 1; slot < kSlots; ++slot) {
        if (m_cues[slot].name == cue.name)
            return uint8_t(slot);  // the stored cue keeps its own index and flag
        if (m_cues[slot].name.IsEmpty()) {
            m_cues[slot] = cue;
            return uint8_t(slot);
        }
    }
    // The table is full: the cue is dropped and the record reads as having none.
    return 0;
}

const SoundCue& LineCodeCueTable::At(uint32_t slot) const { return slot < kSlots ? m_cues[slot] : EmptyCue(); }

uint32_t LineCodeCueTable::Used() const {
    // Counting may stop at the first empty name because Store leaves no gaps.
    uint32_t used = 0;
    for (uint32_t slot = 1; slot < kSlots && !m_cues[slot].name.IsEmpty(); ++slot)
        ++used;
    return used;
}

LineCodeCueTable& LineCodeCueTable::Global() {
    // Never destroyed: records are read from other objects' destructors at exit.
    static LineCodeCueTable* table = new LineCodeCueTable;
    return *table;
}

// ---- Volumes

uint16_t GainHalfFromDB(float dB) {
    // For example -6 dB gives 10^-0.3, about 0.501, while +6 dB gives about 1.995 and is cut to 1
    // below.
    const float gain = float(PowD(10.0, double(dB) * 0.05));
    // Written so that NaN fails the first test and lands on silence.
    if (!(gain > 0.0f))
        return FloatToHalf(0.0f);
    if (!(gain < 1.0f))
        return LineCodeData::kHalfOne;
    return FloatToHalf(gain);
}

float DBFromGainHalf(uint16_t half) {
    const float gain = HalfToFloat(half);
    // Catches zero, whose logarithm is minus infinity, and NaN, which fails every comparison.
    if (!(gain >= kSilentGain))
        return LineCodeData::kMinVolumeDB;
    // Half precision costs a little accuracy: -6 dB is stored as about 0.50098 and reads back as
    // about -6.004.
    const float dB = float(20.0 * Log10D(double(gain)));
    // A gain of 0.0005 is about -66 dB and reads as -60, though Gain still returns the smaller
    // stored value.
    return Clamp(dB, LineCodeData::kMinVolumeDB, 0.0f);
}

// ---- LineCodeData

LineCodeData::LineCodeData(const LineCodeData& other)
    : loadIntoMemory(other.loadIntoMemory), cueSlot(other.cueSlot), gain(other.gain) {
    // The text pointer starts null by its member initializer, so SetText has no earlier block of
    // this record to release.
    SetText(other.text);
}

// Swapping with a default record leaves the source without text or cue and at full gain.
LineCodeData::LineCodeData(LineCodeData&& other) noexcept { Swap(other); }

LineCodeData& LineCodeData::operator=(const LineCodeData& other) {
    if (this != &other) {
        // The copy is complete before this record changes; after the swap its destructor frees the
        // old text.
        LineCodeData copy(other);
        Swap(copy);
    }
    return *this;
}

LineCodeData& LineCodeData::operator=(LineCodeData&& other) noexcept {
    if (this != &other) {
        LineCodeData taken(std::move(other));
        Swap(taken);
    }
    return *this;
}

LineCodeData::~LineCodeData() { Memory::Free(text); }

void LineCodeData::Swap(LineCodeData& other) noexcept {
    std::swap(text, other.text);
    std::swap(loadIntoMemory, other.loadIntoMemory);
    std::swap(cueSlot, other.cueSlot);
    std::swap(gain, other.gain);
}

void LineCodeData::SetText(const char* value) {
    // Copied before the old block is freed, so value may point into this record's own text. An
    // empty string is stored as null, which is what HasText tests.
    char* copy = value != nullptr && *value != '\0' ? StrDup(value, kMEMTAG_Localization) : nullptr;
    Memory::Free(text);
    text = copy;
}

SoundCue LineCodeData::GetSoundCue() const { return LineCodeCueTable::Global().At(cueSlot); }

void LineCodeData::SetSoundCue(const SoundCue& cue) { cueSlot = LineCodeCueTable::Global().Store(cue); }

void LineCodeData::SetVolumeDB(float dB) { gain = GainHalfFromDB(dB); }

float LineCodeData::GetVolumeDB() const { return DBFromGainHalf(gain); }

float LineCodeData::Gain() const { return HalfToFloat(gain); }

const AttributeList& LineCodeData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LineCodeData, Object>([](AttributeDeclarer<LineCodeData>& d) {
        d.Accessor<String>(
             "Text", [](const LineCodeData& r) { return String(r.GetText()); },
             [](LineCodeData& r, const String& v) { r.SetText(v.CStr()); })
            .SetDefault(Any::Make(String()))
            .AddFlags(kATTR_SkipDefault);
        d.Member("LoadIntoMemory", &LineCodeData::loadIntoMemory)
            .SetDefault(Any::Make(false))
            .AddFlags(kATTR_SkipDefault);
        // The field holds only a slot number, so the full cue is exchanged through the shared
        // table on the way in and looked up on the way out.
        d.Accessor<SoundCue>(
            "SoundCue", [](const LineCodeData& r) { return r.GetSoundCue(); },
            [](LineCodeData& r, const SoundCue& v) { r.SetSoundCue(v); });
        d.Accessor<float>(
            "VolumeDB", [](const LineCodeData& r) { return r.GetVolumeDB(); },
            [](LineCodeData& r, const float& v) { r.SetVolumeDB(v); });
        // Accepted for the editors' data, never stored.
        for (const char* unstored : {"Character", "Emotion"})
            d.Accessor<Name>(
                 unstored, [](const LineCodeData&) { return Name(); }, [](LineCodeData&, const Name&) {})
                .SetDefault(Any::Make(Name()))
                .AddFlags(kATTR_SkipDefault);
        d.Accessor<String>(
             "WaveFile", [](const LineCodeData&) { return String(); }, [](LineCodeData&, const String&) {})
            .SetDefault(Any::Make(String()))
            .AddFlags(kATTR_SkipDefault);
    });
}

}  // namespace Yx
