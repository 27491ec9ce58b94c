// Fuzz target of the session records from other machines: any input is read
// as a session description's byte form and as a statistics row list. No
// read may crash, read past the input or allocate beyond its caps; every
// record read writes bytes that read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "net/net_session_info.h"
#include "net/net_stat_row.h"

namespace {

using namespace Yx;

bool SameBytes(const ArrayWriter& a, const ArrayWriter& b) {
    return a.Bytes().Count() == b.Bytes().Count() &&
           std::memcmp(a.Bytes().Data(), b.Bytes().Data(), a.Bytes().Count()) == 0;
}

// Reads a T from the input; when accepted, its bytes must read back to
// themselves.
template <class T>
void RoundTrip(const uint8_t* data, size_t size) {
    MemReader reader(data, size);
    T record;
    if (!record.Serialize(reader))
        return;
    ArrayWriter first;
    if (!record.Serialize(first))
        abort();
    MemReader again(first.Bytes().Data(), first.Bytes().Count());
    T copy;
    if (!copy.Serialize(again) || again.BytesLeft() != 0)
        abort();
    ArrayWriter second;
    if (!copy.Serialize(second) || !SameBytes(first, second))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RoundTrip<NetSessionInfo>(data, size);
    RoundTrip<NetStatRowList>(data, size);
    return 0;
}
