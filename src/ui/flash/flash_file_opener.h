// The files the Flash kit reads: movie and font files named by data are
// resource names of Blob rows (packed or loose under the data root), never
// paths of the system. FlashFilePath maps a name to the name that is
// resolved; FlashFileOpener hands the kit a file over the blob.
//
// The mapping: a name holding "/Shared/" names a shared file X.ext, read
// from "Data/UI/X/Opt/X.ext" (X: the rest up to its first "."), except
// "ControllerIcons.gfx", for which the keyboard's icon set
// "Data/UI/PC_Keys/Opt/PC_Keys.gfx" serves; any other name stands as it is.
// A name or mapped path over 259 characters is refused, never cut.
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

class File;

// Names and mapped paths longer than this are refused, not cut: a cut name
// could name another file.
inline constexpr size_t kMaxFlashFileName = 259;

// The resource name of a movie's file (the mapping above); empty for an
// empty or refused name.
String FlashFilePath(const char* name);
// The file's blob row, resolved under the resource tables' lock; the null
// reference when the name is refused or nothing holds it.
BlobRef ResolveFlashFile(const char* name);

// A kit file over an engine file (a BlobFile over a blob's bytes, which
// loads the blob on the first read and keeps it loaded while the file
// lives), forwarding every operation. The 32-bit position and length answer
// -1 for 2 GiB and more; the 64-bit forms carry such values.
// Ownership: reference counted by the kit; the last release, or Close,
// deletes the engine file.
class FlashDelegatedFile final : public flashkit::File {
public:
    // Takes ownership of file (null: an invalid file).
    explicit FlashDelegatedFile(::Yx::File* file);
    ~FlashDelegatedFile() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    bool IsValid() const override { return m_file != nullptr; }
    int64_t Tell64() override;
    int64_t Length64() override;
    int32_t ErrorCode() override { return m_error; }
    int32_t Write(const uint8_t* buffer, int32_t bytes) override;
    int32_t Read(uint8_t* buffer, int32_t bytes) override;
    // Seeks bytes on from the position: bytes, or -1 when the seek fails.
    int32_t SkipBytes(int32_t bytes) override;
    // Length less position; 0 without a file.
    int32_t BytesAvailable() override;
    bool Flush() override;
    int32_t Seek(int32_t offset, flashkit::SeekOrigin origin) override;
    int64_t Seek64(int64_t offset, flashkit::SeekOrigin origin) override;
    // Deletes the engine file and clears the error word; true.
    bool Close() override;

private:
    ::Yx::File* m_file;
    int32_t m_error = 0;
};

class FlashFileOpener final : public flashkit::FileOpener {
public:
    flashkit::File* OpenFile(const char* name) override;
};

}  // namespace Yx
