// PkLoadedData: the owner of everything built from one resource's bytes, and
// the head that every physics resource record starts with.
//
// A record read from data lives inside its data: the data holds the record's
// block, one reference to each object built for it, and the record type's
// clean-up. When the last reference to the data goes, each clean-up runs on
// its record in place, then the objects are released (newest first) and the
// record blocks freed. Nothing here takes an id: ids are given when objects
// enter a world.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkLoadedData;

// The two fields at the head of every physics resource record: the data the
// record was read from (null for a record made any other way) and that
// data's length in bytes.
struct PkResourceHead {
    PkLoadedData* allocatedData = nullptr;
    uint32_t allocatedDataSize = 0;
};

class PkLoadedData final : public PkReferenced {
public:
    using CleanupFn = void (*)(void* record);

    static PkLoadedData* Create();

    // Takes over one reference to object (null is refused); false, with the
    // reference dropped, when the list cannot grow.
    bool Adopt(PkReferenced* object);
    // A zeroed 16-byte aligned block that lives as long as the data; cleanup
    // (may be null) runs on it before the objects go. Null when memory runs
    // out.
    void* AllocateRecord(size_t bytes, CleanupFn cleanup);

    int ObjectCount() const { return m_objects.Size(); }
    int RecordCount() const { return m_records.Size(); }

private:
    struct Record {
        void* block;
        CleanupFn cleanup;
    };
    PkLoadedData() = default;
    ~PkLoadedData() override;

    PkArray<PkReferenced*> m_objects;
    PkArray<Record> m_records;
};

}  // namespace Yx
