// Fuzz target of the cutscenes' text records: cutscenes, their clumps of
// shots and video subtitles, each read as the munging reads its source and
// its munged form read back. See fuzz_records.h.
#include <iterator>

#include "cutscene/cutscene.h"
#include "cutscene/vid_subtitles.h"
#include "fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    fuzz::QuietRecords();
    Rs_Descriptor* const types[] = {&Cutscene::StaticRsDescriptor(), &CutsceneClump::StaticRsDescriptor(),
                                    &VidSubtitles::StaticRsDescriptor()};
    const size_t chosen = fuzz::Pick(data, size, std::size(types));
    if (chosen < std::size(types))
        fuzz::ReadRecord(*types[chosen], data, size);
    return 0;
}
