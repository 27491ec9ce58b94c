/*
 * Merges the per-wave data of streamed voice banks into one set of tables and looks lines up in
 * them. Each AddVoiceBank call appends one bank's cue points to the shared list, then writes each
 * usable wave into the slot of its line code, growing the slot array on demand. Cue references are
 * indices into that shared list, so its existing entries must keep their places while slots refer
 * to them. The caller looks after bankPaths, which bankIndex points into.
 */
#include "audio/data/voice_bank_tables.h"

#include <cmath>
#include "audio/data/wavebank_records.h"

#include "core/half_float.h"
#include "core/trace.h"

namespace Yx {

float StreamedVoiceSlot::LengthSeconds() const { return HalfToFloat(lengthHalf); }

// The result points into slots, so it must not be kept across a Clear or an AddVoiceBank, which
// may move the array.
const StreamedVoiceSlot* VoiceBankTables::Find(int32_t lineCode) const {
    if (lineCode < 0 || uint32_t(lineCode) >= slots.Count())
        return nullptr;
    const StreamedVoiceSlot& slot = slots[uint32_t(lineCode)];
    return slot.IsFilled() ? &slot : nullptr;
}

void VoiceBankTables::Clear() {
    slots.Clear();
    cuePoints.Clear();
    bankPaths.Clear();
}

uint32_t AddVoiceBank(VoiceBankTables& tables, const AudioWavebankData& data, const AudioWavbankMarkers* markers,
                      int16_t bankIndex, const char* bankName, uint32_t lineCount) {
    uint32_t waves = data.wavNames.Count() < data.wavLengths.Count() ? data.wavNames.Count() : data.wavLengths.Count();
    if (markers != nullptr && markers->cueIndices.Count() < waves)
        waves = markers->cueIndices.Count();
    // Without markers this equals waves, so their absence alone does not raise the warning below.
    const uint32_t markerWaves = markers != nullptr ? markers->cueIndices.Count() : waves;
    if (data.wavNames.Count() != data.wavLengths.Count() || markerWaves != data.wavNames.Count())
        Trace::Printf(TT_Sound, TL_Warning,
                      "Voice bank %s: %u names, %u lengths and %u marker entries differ; %u waves are used", bankName,
                      data.wavNames.Count(), data.wavLengths.Count(), markerWaves, waves);

    // Taken before the append: this is where the bank's own points begin in the shared list.
    const uint32_t base = tables.cuePoints.Count();
    // A failed append gives up the bank before any slot is written, so no slot refers to points
    // that were not added.
    if (markers != nullptr && tables.cuePoints.Append(markers->cuePoints.Data(), markers->cuePoints.Count()) < 0) {
        Trace::Printf(TT_Sound, TL_Error, "Voice bank %s: no room for its cue points", bankName);
        return 0;
    }
    const uint32_t bankPoints = markers != nullptr ? markers->cuePoints.Count() : 0;

    uint32_t filled = 0;
    for (uint32_t i = 0; i < waves; ++i) {
        const int32_t line = data.wavNames[i].id;
        // The upper limit also keeps a stray large id from growing the slot array to its size.
        if (line < 0 || (lineCount != 0 && uint32_t(line) >= lineCount)) {
            Trace::Printf(TT_Sound, TL_Warning, "Voice bank %s: wave %u names no line code (%d); skipped", bankName, i,
                          line);
            continue;
        }
        // When the array cannot grow, the loop ends; the slots filled so far stay and are counted.
        if (uint32_t(line) >= tables.slots.Count() && !tables.slots.TryResize(uint32_t(line) + 1))
            break;
        uint16_t reference = 0;
        if (markers != nullptr) {
            const uint32_t packed = markers->cueIndices[i];
            const uint32_t count = CueCount(packed);
            // The run is checked with the bank's own index, the 12-bit limit with the shared one.
            // With base 100, a packed 0x0123 has 3 markers from 18, so first is 118 and the stored
            // reference 0x0763.
            const uint32_t first = base + CueFirst(packed);
            if (count > 0 && CueFirst(packed) + count > bankPoints) {
                Trace::Printf(TT_Sound, TL_Warning, "Voice bank %s: wave %u's %u markers run past its %u cue points",
                              bankName, i, count, bankPoints);
            } else if (count > 0 && first >= kCueFirstLimit) {
                Trace::Printf(TT_Sound, TL_Warning,
                              "Voice bank %s: wave %u's first marker %u does not fit the cue reference", bankName, i,
                              first);
            } else if (count > 0) {
                reference = uint16_t(first << kCueCountBits | count);
            }
        }
        // Fetched only after the resize, which may move the slots. A line met twice keeps the
        // later wave, though both are counted in filled.
        StreamedVoiceSlot& slot = tables.slots[uint32_t(line)];
        slot.sampleIndex = int32_t(i);
        slot.cueReference = reference;
        slot.bankIndex = bankIndex;
        float length = data.wavLengths[i];
        if (!std::isfinite(length) || length < 0.0f) {
            Trace::Printf(TT_Sound, TL_Warning, "Voice bank %s: wave %u has no usable length; it counts as 0", bankName,
                          i);
            length = 0.0f;
        }
        // Half precision rounds: between 8 and 16 seconds the steps are 1/128 s.
        slot.lengthHalf = FloatToHalf(length);
        ++filled;
    }
    return filled;
}

}  // namespace Yx
