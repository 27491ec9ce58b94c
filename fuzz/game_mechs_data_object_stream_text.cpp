// Fuzz target of the object text that profiles, session player data and
// lobby messages carry inside byte streams (the record as text, its length
// first): any input is read as a driver outfit and as a loadout's record of
// that form. No read may crash, read past the input or allocate beyond the
// text's cap; a record read writes text that reads back to a record that
// writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/data/object_stream_text.h"
#include "sim/game_enums.h"

namespace {

using namespace Yx;

bool RegisterOnce() {
    RegisterAllMechItemEnums();
    RegisterInventorySlotsEnum();
    RegisterEmplacementSlotsEnum();
    return true;
}

Array<uint8_t> Written(RTTIObject& object) {
    ArrayWriter writer;
    if (!WriteObjectText(object, writer))
        abort();
    return writer.Bytes();
}

template <class T>
void RoundTrip(const uint8_t* data, size_t size, const char* what) {
    MemReader reader(data, size);
    T fresh;
    if (!ReadObjectText(reader, fresh, T::StaticType(), what))
        return;
    const Array<uint8_t> bytes = Written(fresh);
    if (bytes.Count() > kMaxObjectTextBytes + 16)
        abort();
    MemReader again(bytes.Data(), bytes.Count());
    T copy;
    if (!ReadObjectText(again, copy, T::StaticType(), what) || again.BytesLeft() != 0)
        abort();
    const Array<uint8_t> rewritten = Written(copy);
    if (rewritten.Count() != bytes.Count() || std::memcmp(rewritten.Data(), bytes.Data(), bytes.Count()) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (Trace::SetDebugOutput(false), RegisterOnce());
    (void)registered;
    RoundTrip<DriverOutfit>(data, size, "DriverOutfit");
    RoundTrip<Loadout>(data, size, "Loadout");
    return 0;
}
