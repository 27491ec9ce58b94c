/*
 * Finds the name of the entry being built, prints one line for a refusal, and allocates and frees
 * read blocks.
 */
#include "animation/resource_words.h"

#include <cstdio>

#include "core/memory.h"
#include "core/trace.h"
#include "resources/rs_file.h"
#include "resources/rs_manager.h"

namespace Yx::rw {

const char* EntryName(const RsCacheHelper& helper, const Rs_Descriptor& descriptor, RsFile* file) {
    // Row 103 in a file whose first row is 100 asks for name 3; a null answer falls through to the
    // type's name.
    if (file != nullptr && helper.row >= file->FirstRow())
        if (const char* entry = file->GetName(helper.row - file->FirstRow()))
            return entry;
    return descriptor.name;
}

void LogRefusal(const char* type, const char* name, const char* format, va_list args) {
    char reason[256];
    std::vsnprintf(reason, sizeof reason, format, args);
    Trace::Printf(TT_Anim, TL_Error, "%s '%s' refused: %s", type, name != nullptr ? name : "", reason);
}

bool AddBuffer(Array<RsBuffer>& out, uint64_t size, uint64_t slack, uint32_t tag) {
    if (size > Memory::kMaxBlockSize)
        return false;
    void* block = Memory::Alloc(size_t(size + slack), 16, tag);
    if (block == nullptr)
        return false;
    // The recorded size leaves out the slack.
    out.PushBack(RsBuffer{block, size});
    return true;
}

void FreeBuffers(Array<RsBuffer>& buffers) {
    for (RsBuffer& buffer : buffers) {
        Memory::Free(buffer.data);
        // The entries stay in the array, so a stale pointer would otherwise remain.
        buffer.data = nullptr;
    }
}

}  // namespace Yx::rw
