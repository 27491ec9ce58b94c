// Fuzz target of the pack index reader: any input is read as an index file
// (the "Blob" type is registered, so type tables can pass) and checked
// against a data file whose size the input's last eight bytes give. Nothing
// may crash, read past the input, allocate beyond it or leak; an index that
// is accepted has every entry's fields in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/trace.h"
#include "resources/files/mem_file.h"
#include "resources/rs_pack_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    int64_t dataSize = -1;
    if (size >= 8) {
        uint64_t tail = 0;
        for (size_t i = size - 8; i < size; ++i)
            tail = (tail << 8) | data[i];
        dataSize = int64_t(tail >> 35);  // up to the largest data file a pack can address
    }
    MemFile file(const_cast<uint8_t*>(data), size, false, false);
    RsPackIndex index;
    String error;
    if (index.Read(file, dataSize, error)) {
        const RsPackHeader& h = index.header;
        for (uint32_t i = 0; i < index.entries.Count(); ++i) {
            const RsPackEntry& e = index.entries[i];
            if (e.TypeIndex() >= h.typeCount || e.NameOffset() >= h.nameBlockSize ||
                index.hashIndex[i] >= h.hashCount || index.descriptors[e.TypeIndex()] == nullptr ||
                (dataSize >= 0 && e.Offset() + e.StoredSize() > uint64_t(dataSize)))
                std::abort();
        }
    }
    return 0;
}
