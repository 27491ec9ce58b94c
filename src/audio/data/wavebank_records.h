// The records next to each sound project and streaming voice bank: the
// programmer report of a project (its events' properties, its event groups
// and reverb presets), and a voice bank's wave-bank data (the line each
// wave holds and its length) and markers (bleeped stretches per wave).
// The loaders copy what they need and release them; the resource types
// unload them when their last reference goes.
#pragma once
#include <cstdint>

#include "audio/data/sound_properties.h"
#include "core/array.h"
#include "core/name.h"
#include "core/tuple.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// Packing of a CueIndices entry: bits 0-3 the number of markers, bits
// 4-15 the index of the first in CuePoints. A file format; kept as is.
inline constexpr uint32_t kCueCountBits = 4;
inline constexpr uint32_t kCueCountMask = 0xF;
inline constexpr uint32_t kCueFirstLimit = 4096;  // 12 bits
// A marker value counts units of this many milliseconds.
inline constexpr uint32_t kCuePointUnitMs = 2;

inline uint32_t CueCount(uint32_t packed) { return packed & kCueCountMask; }
inline uint32_t CueFirst(uint32_t packed) { return packed >> kCueCountBits; }

struct AudioWavbankMarkers : Object {
    YX_RECORD_DECLARE(AudioWavbankMarkers)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<uint16_t> cueIndices;  // per wave, packed as above
    Array<uint16_t> cuePoints;   // marker times in kCuePointUnitMs units
};

struct AudioWavebankData : Object {
    YX_RECORD_DECLARE(AudioWavebankData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<LineCode> wavNames;  // the line wave i holds
    Array<float> wavLengths;   // seconds
};

struct ProgrammerReportGroup : Object {
    YX_RECORD_DECLARE(ProgrammerReportGroup)
public:
    static const AttributeList& GetAttributeList();

    Name name;
    Array<int32_t> ids;  // index path: top-level group, then each level's index
};

using ReverbPreset = Tuple<Name, int32_t>;

struct AudioProgrammerReport : Object {
    YX_RECORD_DECLARE(AudioProgrammerReport)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
    // Mends every event's properties (SoundProperties::Sanitise).
    void AfterRead();
    // The index of a reverb preset, -1 when none; a name listed twice
    // answers its later index.
    int32_t FindReverb(const Name& preset) const;

    Array<SoundProperties> events;
    Array<ProgrammerReportGroup> groups;
    Array<ReverbPreset> reverbs;
};

// "Audio/Soundbanks/<project>/<project>_Win".
void ProgrammerReportName(const char* project, String& out);

// Asks for the report without waiting (priority 1000); a null reference
// does nothing.
void RequestProgrammerReport(const RsRef<AudioProgrammerReport>& report);

}  // namespace Yx
