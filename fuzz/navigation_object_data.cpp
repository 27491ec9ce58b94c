// Fuzz target of the object-data reader: any input is read in both byte
// orders. No read may crash, read past the input or allocate beyond what the
// input can describe; an object that is accepted writes and reads back with
// the same counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "navigation/object_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace {

uint64_t Counts(const Yx::ObjectData& object) { return object.ReportedSize(); }

void Destroy(Yx::ObjectData* object) {
    Yx::Rs_Descriptor& descriptor = Yx::ObjectData::StaticRsDescriptor();
    descriptor.manager->DestroyObject(descriptor, object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        ObjectData* object = ObjectDataRsManager::Read(stream);
        if (object == nullptr)
            continue;
        MemFile out;
        BinaryStream writer(out, swap);
        if (!ObjectDataRsManager::Write(writer, *object))
            abort();
        MemFile again(const_cast<uint8_t*>(out.Data()), size_t(out.GetSize()), false, false);
        BinaryStream reader(again, swap);
        ObjectData* copy = ObjectDataRsManager::Read(reader);
        if (copy == nullptr || Counts(*copy) != Counts(*object))
            abort();
        Destroy(copy);
        Destroy(object);
    }
    return 0;
}
