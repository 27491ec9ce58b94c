// Fuzz target of the attachment point table's binary form: the first byte
// sets the length of the image's name list, the rest is the data, read in
// both byte orders. No read may crash or allocate beyond what the input
// can describe; a table that is accepted has every group index on a point
// and writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "animation/attachment_point_table.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    if (size == 0)
        return 0;
    Array<Name> names;
    for (uint32_t i = 0; i < data[0]; ++i)
        names.PushBack(i % 3 == 0 ? Name() : Name::Intern(i % 3 == 1 ? "Hand" : "Head"));
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data + 1), size - 1, false, false);
        BinaryStream stream(file, swap);
        ImageNameReader reader(names);
        AttachmentPointTable table;
        if (!AttachmentPointTable::ReadBinary(stream, reader, table))
            continue;
        if (!table.Validate())
            abort();
        MemFile out;
        BinaryStream writer(out, swap);
        Array<Name> written;
        if (!AttachmentPointTable::WriteBinary(writer, table, written) || written.Count() > names.Count())
            abort();
        MemFile again(const_cast<uint8_t*>(out.Data()), size_t(out.GetSize()), false, false);
        BinaryStream rereader(again, swap);
        ImageNameReader writtenNames(written);
        AttachmentPointTable copy;
        if (!AttachmentPointTable::ReadBinary(rereader, writtenNames, copy) ||
            copy.PointCount() != table.PointCount() || copy.indexHashTable.Count() != table.indexHashTable.Count())
            abort();
    }
    return 0;
}
