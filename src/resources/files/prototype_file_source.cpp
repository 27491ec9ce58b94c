/*
 * Reads prototype texts and lists their folders under the read root. ReadFile checks the size
 * before it makes room, reads the bytes into an array and copies them into the caller's string.
 */
#include "resources/files/prototype_file_source.h"

#include <memory>

#include "core/trace.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"

namespace Yx {

bool DiskPrototypeFileSource::ReadFile(const char* path, String& text) {
    // Cleared first, so a failure does not leave an earlier file's text.
    text.Clear();
    const std::unique_ptr<File> file(File::Open(path, File::kRead, kRootRead));
    if (file == nullptr)
        return false;
    const int64_t size = file->GetSize();
    if (size < 0 || uint64_t(size) > kMaxPrototypeFileBytes) {
        Trace::Printf(TT_Resource, TL_Error, "prototype files: %s has %lld bytes, more than %u; not read", path,
                      static_cast<long long>(size), kMaxPrototypeFileBytes);
        return false;
    }
    Array<uint8_t> bytes(kMEMTAG_Prototype);
    if (!ReadWholeFile(*file, bytes))
        return false;
    text.Assign(reinterpret_cast<const char*>(bytes.Data()), int(bytes.Count()));
    return true;
}

void DiskPrototypeFileSource::ListFolder(const char* folder, Array<String>& names) {
    // The result is dropped: an unreadable folder adds no names, like an empty one.
    ListFilesInFolder(kRootRead, names, folder, nullptr, false);
}

}  // namespace Yx
