/*
 * Keeps the objects and record blocks built from one resource in two lists, and takes them down in
 * three passes when the data is destroyed.
 */
#include "platform/physkit/pk_loaded_data.h"

#include <cstring>

namespace Yx {

PkLoadedData* PkLoadedData::Create() { return new PkLoadedData(); }

bool PkLoadedData::Adopt(PkReferenced* object) {
    if (!object)
        return false;
    if (!m_objects.Push(object)) {
        object->RemoveReference();
        return false;
    }
    return true;
}

void* PkLoadedData::AllocateRecord(size_t bytes, CleanupFn cleanup) {
    // A request for 0 bytes still gets a block of its own.
    void* block = PkAlloc(bytes > 0 ? bytes : 1);
    if (!block)
        return nullptr;
    std::memset(block, 0, bytes);
    if (!m_records.Push(Record{block, cleanup})) {
        PkFree(block);
        return nullptr;
    }
    return block;
}

PkLoadedData::~PkLoadedData() {
    // Clean-ups see their records while every member is still alive.
    for (int i = m_records.Size() - 1; i >= 0; --i)
        if (m_records[i].cleanup)
            m_records[i].cleanup(m_records[i].block);
    for (int i = m_objects.Size() - 1; i >= 0; --i)
        m_objects[i]->RemoveReference();
    // A separate last pass, so no clean-up or object release runs after a record's memory is gone.
    for (int i = m_records.Size() - 1; i >= 0; --i)
        PkFree(m_records[i].block);
}

}  // namespace Yx
