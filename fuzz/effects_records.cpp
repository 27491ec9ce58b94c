// Fuzz target of the effects' text records: effects (their timelines of
// events of every kind) and effect tables, each read as the munging reads
// its source and its munged form read back. See fuzz_records.h.
#include <iterator>

#include "effects/data/effect_table.h"
#include "effects/effect.h"
#include "fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    fuzz::QuietRecords();
    Rs_Descriptor* const types[] = {&Effect::StaticRsDescriptor(), &EffectTable::StaticRsDescriptor()};
    const size_t chosen = fuzz::Pick(data, size, std::size(types));
    if (chosen < std::size(types))
        fuzz::ReadRecord(*types[chosen], data, size);
    return 0;
}
