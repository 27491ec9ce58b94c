/*
 * Maps the names the kit asks for to blob resource names and puts a kit file over the blob that is
 * found. OpenFile resolves first and allocates afterwards, so a refused or unresolved name ends in
 * null before anything is built. From there the wrapper owns the engine file and passes the kit's
 * calls on to it, answering with a failure value or zero once it has no file.
 */
#include "ui/flash/flash_file_opener.h"

#include <cstring>
#include <limits>

#include "core/memory.h"
#include "core/trace.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

constexpr const char* kSharedMarker = "/Shared/";
// The controller icons give way to the keyboard's icon set.
constexpr const char* kControllerIcons = "ControllerIcons.gfx";
constexpr const char* kKeyboardIcons = "Data/UI/PC_Keys/Opt/PC_Keys.gfx";

// Prints no more than the first 64 characters, so an overlong name does not fill the trace.
bool Refuse(const char* what, size_t length, const char* name) {
    Trace::Printf(TT_Gui, TL_Warning, "Flash %s of %zu characters refused (at most %zu): '%.64s...'", what, length,
                  kMaxFlashFileName, name);
    return false;
}

// 2147483647 passes unchanged and 2147483648 becomes -1, where a plain cast could turn it into
// some other number.
int32_t Narrow(int64_t value) { return value < 0 || value > std::numeric_limits<int32_t>::max() ? -1 : int32_t(value); }

}  // namespace

String FlashFilePath(const char* name) {
    if (name == nullptr || name[0] == 0)
        return String();
    const size_t length = std::strlen(name);
    if (length > kMaxFlashFileName) {
        Refuse("file name", length, name);
        return String();
    }
    // The marker may stand anywhere after the start: "a/Shared/Icons.gfx" gives
    // "Data/UI/Icons/Opt/Icons.gfx". A name that begins with "Shared/" lacks the leading slash and
    // stays as it is.
    const char* shared = std::strstr(name, kSharedMarker);
    if (shared == nullptr)
        return String(name);
    const char* rest = shared + std::strlen(kSharedMarker);
    if (std::strcmp(rest, kControllerIcons) == 0)
        return String(kKeyboardIcons);
    const char* dot = std::strchr(rest, '.');
    const int folder = int(dot != nullptr ? dot - rest : std::strlen(rest));
    String path = String::Format("Data/UI/%.*s/Opt/%s", folder, rest, rest);
    // The rest goes into the path twice, so a name within the limit can still map to a path beyond
    // it: a rest of 200 characters ending in ".gfx" makes 8 + 196 + 5 + 200 = 409.
    if (path.Length() > kMaxFlashFileName) {
        Refuse("file path", path.Length(), path.CStr());
        return String();
    }
    return path;
}

BlobRef ResolveFlashFile(const char* name) {
    const String path = FlashFilePath(name);
    return path.IsEmpty() ? BlobRef() : BlobRef::Resolve(path.CStr());
}

FlashDelegatedFile::FlashDelegatedFile(::Yx::File* file) : m_file(file) {}

FlashDelegatedFile::~FlashDelegatedFile() { delete m_file; }

void* FlashDelegatedFile::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Flash); }

void FlashDelegatedFile::operator delete(void* block) { Memory::Free(block); }

int64_t FlashDelegatedFile::Tell64() { return m_file != nullptr ? m_file->Tell() : -1; }

int64_t FlashDelegatedFile::Length64() { return m_file != nullptr ? m_file->GetSize() : -1; }

int32_t FlashDelegatedFile::Write(const uint8_t* buffer, int32_t bytes) {
    if (m_file == nullptr || bytes < 0)
        return -1;
    return Narrow(m_file->Write(buffer, uint32_t(bytes)));
}

int32_t FlashDelegatedFile::Read(uint8_t* buffer, int32_t bytes) {
    if (m_file == nullptr || bytes < 0)
        return -1;
    return Narrow(m_file->Read(buffer, uint32_t(bytes)));
}

int32_t FlashDelegatedFile::SkipBytes(int32_t bytes) {
    return m_file != nullptr && m_file->Seek(bytes, ::Yx::File::kSeekCurrent) >= 0 ? bytes : -1;
}

int32_t FlashDelegatedFile::BytesAvailable() {
    if (m_file == nullptr)
        return 0;
    // A position at or past the end counts as 0, and a remainder too large for 32 bits is capped
    // rather than reported as -1.
    const int64_t left = m_file->GetSize() - m_file->Tell();
    return left <= 0                                    ? 0
           : left > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : int32_t(left);
}

bool FlashDelegatedFile::Flush() { return m_file != nullptr && m_file->Flush(); }

int32_t FlashDelegatedFile::Seek(int32_t offset, flashkit::SeekOrigin origin) { return Narrow(Seek64(offset, origin)); }

int64_t FlashDelegatedFile::Seek64(int64_t offset, flashkit::SeekOrigin origin) {
    if (m_file == nullptr)
        return -1;
    // The origin goes through as a bare number, so the kit's SeekOrigin values must agree with the
    // engine's seek constants.
    const int64_t position = m_file->Seek(offset, int(origin));
    return position < 0 ? -1 : position;
}

bool FlashDelegatedFile::Close() {
    delete m_file;
    // Clearing the pointer keeps the destructor from deleting the file again and makes a second
    // Close harmless.
    m_file = nullptr;
    m_error = 0;
    return true;
}

flashkit::File* FlashFileOpener::OpenFile(const char* name) {
    const BlobRef ref = ResolveFlashFile(name);
    if (!ref.IsValid())
        return nullptr;
    // The engine's file, under the resource system's tag.
    void* block = Memory::New(sizeof(BlobFile), kMEMTAG_RsrcSystem);
    if (block == nullptr)
        return nullptr;
    BlobFile* blob = ::new (block) BlobFile(ref);
    auto* file = new FlashDelegatedFile(blob);
    // The class's operator new is noexcept, so a failed allocation gives null without running the
    // constructor; the blob file then still has no owner and must be deleted here.
    if (file == nullptr)
        delete blob;
    return file;
}

}  // namespace Yx
