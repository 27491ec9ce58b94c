// Reading a text record of a resource type the way the munging reads its
// source: the type's reader, then a record that reads is written in its
// munged form and read back through the type's manager, as the game loads
// it. Neither may crash, read past the input or leak. The targets' seeds
// are the sample data's records of each type (data/**), each behind the
// byte that picks its reader.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/trace.h"
#include "object/reflection/type_registry.h"
#include "object/text/text_input_data_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"

namespace Yx::fuzz {

// Once per process: quiet traces and the core's types.
inline void QuietRecords() {
    static const bool done = [] {
        Trace::SetDebugOutput(false);
        RegisterCoreTypes();
        return true;
    }();
    (void)done;
}

inline void ReadRecord(Rs_Descriptor& descriptor, const uint8_t* data, size_t size) {
    if (descriptor.reader == nullptr || descriptor.manager == nullptr)
        return;
    TextInputDataStream in(reinterpret_cast<const char*>(data), size);
    void* record = nullptr;
    const bool read = descriptor.reader(&record, in);
    if (record == nullptr)
        return;
    if (read) {
        MemFile munged;
        if (Rs_WriteMungedFile(record, descriptor, false, munged)) {
            MemFile back(const_cast<uint8_t*>(munged.Data()), size_t(munged.GetSize()), false, false);
            const char* reason = nullptr;
            if (void* again = Rs_LoadMungedFile(back, descriptor, kMungedPlatformWin, &reason))
                descriptor.manager->DestroyObject(descriptor, again);
        }
    }
    descriptor.manager->DestroyObject(descriptor, record);
}

// The first byte of an input picks one of count readers; the rest is the
// text.
inline size_t Pick(const uint8_t*& data, size_t& size, size_t count) {
    if (size == 0)
        return count;
    const size_t chosen = data[0] % count;
    ++data;
    --size;
    return chosen;
}

}  // namespace Yx::fuzz
