// LineCodeData: one line's text and voice in one language, and the
// process-wide table of voice cues the records point into.
//
// A record is kept small because the string-table manager holds one per
// line code: the text (an owned copy), the load-into-memory flag, a one-byte
// slot of LineCodeCueTable and the gain as a half-precision float.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/string.h"

namespace Yx {

class AttributeList;

// Up to 63 distinct voice cues, shared by every record. Slot 0 is the empty
// cue and stands for none; slots 1-63 are handed out on first use and never
// released. Written while string tables are read (resource threads and the
// main thread), read afterwards without a lock.
class LineCodeCueTable {
public:
    static constexpr uint32_t kSlots = 64;

    // The slot of cue's name, storing the cue in the first free slot when
    // the name is new; 0 for the empty name and when all 63 are taken.
    uint8_t Store(const SoundCue& cue);
    // The cue of slot (the empty cue for 0 and past the end).
    const SoundCue& At(uint32_t slot) const;
    // Slots handed out so far.
    uint32_t Used() const;

    // The one table every record uses.
    static LineCodeCueTable& Global();

private:
    SoundCue m_cues[kSlots];
};

struct LineCodeData {
    static constexpr uint16_t kHalfOne = 0x3C00;
    // The written form's floor, decibels.
    static constexpr float kMinVolumeDB = -60.0f;

    LineCodeData() = default;
    LineCodeData(const LineCodeData& other);
    LineCodeData(LineCodeData&& other) noexcept;
    LineCodeData& operator=(const LineCodeData& other);
    LineCodeData& operator=(LineCodeData&& other) noexcept;
    ~LineCodeData();

    static const AttributeList& GetAttributeList();

    // "" when there is none; valid until the text changes or the record goes.
    const char* GetText() const { return text != nullptr ? text : ""; }
    // A copy of a non-empty text; null or "" clears it.
    void SetText(const char* value);
    bool HasText() const { return text != nullptr; }

    // The cue of the record's slot (the empty cue for slot 0).
    SoundCue GetSoundCue() const;
    void SetSoundCue(const SoundCue& cue);

    // Gain = 10^(dB / 20) kept in [0, 1]; NaN and -Inf give silence, every
    // level from 0 dB up (+Inf too) full volume.
    void SetVolumeDB(float dB);
    // 20 log10(gain) in [-60, 0].
    float GetVolumeDB() const;
    // Linear, [0, 1].
    float Gain() const;

    void Swap(LineCodeData& other) noexcept;

    char* text = nullptr;  // owned (memory tag Localization)
    bool loadIntoMemory = false;
    uint8_t cueSlot = 0;
    uint16_t gain = kHalfOne;  // IEEE 754 half
};

// The gain stored for a level in decibels, and the level read back from a
// stored gain (the two halves of SetVolumeDB and GetVolumeDB).
uint16_t GainHalfFromDB(float dB);
float DBFromGainHalf(uint16_t gain);

}  // namespace Yx
