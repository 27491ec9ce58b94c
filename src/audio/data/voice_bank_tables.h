// The tables the voice-bank loader fills from each streaming bank's
// wave-bank data and markers, and the voice-sample cache reads: one slot
// per line code (where its wave lies and how long it is), the cue points
// of every bank in one list, and the bank files.
//
// Slots are indexed by line-code ids, which belong to this run only; the
// tables are never stored or sent.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

struct AudioWavbankMarkers;
struct AudioWavebankData;

struct StreamedVoiceSlot {
    int32_t sampleIndex = -1;   // the wave's sub-sound in its bank file
    uint16_t cueReference = 0;  // bits 0-3 cue-point count, 4-15 first index
    int16_t bankIndex = -1;     // into bankPaths
    uint16_t lengthHalf = 0;    // seconds, half precision

    bool IsFilled() const { return bankIndex >= 0; }
    float LengthSeconds() const;
};

struct VoiceBankTables {
    Array<StreamedVoiceSlot> slots;  // by line-code id
    Array<uint16_t> cuePoints;       // 2 ms units
    Array<String> bankPaths;

    // The slot of a line, or null when it has none.
    const StreamedVoiceSlot* Find(int32_t lineCode) const;
    void Clear();
};

// Adds one bank: its markers go to the end of the cue-point list, and the
// slot of each wave's line takes the wave's index, its cue reference (first
// index offset by the list's length before), bankIndex and length. Files
// are checked first: lists of unequal lengths use the shortest; a wave
// whose line code is -1 or not below lineCount (the registry's size; 0: no
// limit) is skipped; a wave
// whose markers run past its bank's CuePoints, or whose first index would
// not fit 12 bits, keeps no markers; each is reported. Answers the number
// of waves whose slot was filled.
uint32_t AddVoiceBank(VoiceBankTables& tables, const AudioWavebankData& data, const AudioWavbankMarkers* markers,
                      int16_t bankIndex, const char* bankName, uint32_t lineCount = 0);

}  // namespace Yx
