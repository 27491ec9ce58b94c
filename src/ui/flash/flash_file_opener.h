// The files the Flash kit reads: movie and font files named by data are
// resource names of Blob rows (packed or loose under the data root), never
// paths of the system. FlashFilePath maps a name to the name that is
// resolved; FlashFileOpener hands the kit a file over the blob.
//
// Threading: the kit opens files on its loader threads; resolution takes
// the resource tables' lock, and each file is read by one thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"
#include "platform/flash/kit_file.h"
#include "resources/rs_blob.h"

namespace Yx {

class BlobFile;

// Names longer than this are refused, not cut: a cut name could name
// another file.
inline constexpr size_t kMaxFlashFileName = 259;

// The resource name of a movie's file: the name as it stands; empty for an
// empty or over-long name.
String FlashFilePath(const char* name);
// The file's blob row, resolved under the resource tables' lock; the null
// reference when the name is refused or nothing holds it.
BlobRef ResolveFlashFile(const char* name);

// A kit file over a blob's bytes, read through a BlobFile (which loads the
// blob on the first read and keeps it loaded while the file lives).
// Ownership: reference counted by the kit; the last release deletes it and
// its BlobFile.
class FlashDelegatedFile final : public flashkit::File {
public:
    // Takes ownership of file.
    explicit FlashDelegatedFile(BlobFile* file);
    ~FlashDelegatedFile() override;

    bool IsValid() const override { return m_file != nullptr; }
    int64_t Tell64() override;
    int64_t Length64() override;
    int32_t Read(uint8_t* buffer, int32_t bytes) override;
    int64_t Seek64(int64_t offset, flashkit::SeekOrigin origin) override;

private:
    BlobFile* m_file;
};

class FlashFileOpener final : public flashkit::FileOpener {
public:
    flashkit::File* OpenFile(const char* name) override;
};

}  // namespace Yx
