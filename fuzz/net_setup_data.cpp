// Fuzz target of set-up forms from other peers and recordings: any input is
// read as a set-up's binary form, once into a set-up of four slots and two
// teams (a lobby's receiver) and once taking the form's own counts (a
// recording). No read may crash, read past the input or allocate beyond
// its caps; a refused form leaves the receiver's bytes as they were, and
// every accepted form writes bytes that read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"
#include "net/setup_data.h"

namespace {

using namespace Yx;

bool SameBytes(const ArrayWriter& a, const ArrayWriter& b) {
    return a.Bytes().Count() == b.Bytes().Count() &&
           std::memcmp(a.Bytes().Data(), b.Bytes().Data(), a.Bytes().Count()) == 0;
}

void ReadInto(SetupData& setup, bool takeCounts, const uint8_t* data, size_t size) {
    ArrayWriter before;
    if (!setup.Write(before))
        abort();
    MemReader reader(data, size);
    if (!setup.Read(reader, takeCounts)) {
        ArrayWriter after;
        if (!setup.Write(after) || !SameBytes(before, after))
            abort();
        return;
    }
    ArrayWriter first;
    if (!setup.Write(first))
        abort();
    SetupData copy(setup.PlayerCount(), setup.TeamCount());
    copy.EnsureAllocated();
    MemReader again(first.Bytes().Data(), first.Bytes().Count());
    if (!copy.Read(again) || again.BytesLeft() != 0)
        abort();
    ArrayWriter second;
    if (!copy.Write(second) || !SameBytes(first, second))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    SetupData lobby(4, 2);
    lobby.EnsureAllocated();
    ReadInto(lobby, false, data, size);
    SetupData recording;
    ReadInto(recording, true, data, size);
    return 0;
}
