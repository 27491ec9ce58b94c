/*
 * Opens files and holds what all file classes share: the name, the allocation, the blocking
 * transfers and the report of a failed read. Open completes the flags, picks a root, composes the
 * path, opens the system handle and then wraps it in the class the flags select. The steps depend
 * on that order, since both the access check and the default root use the completed flags.
 */
#include "resources/files/file.h"

#include <atomic>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/os/os_file.h"
#include "resources/files/disk_file.h"
#include "resources/files/display_path.h"
#include "resources/files/path_util.h"
#include "resources/files/sequential_write_file.h"

namespace Yx {

namespace {

std::atomic<uint8_t> g_errorDialogActive{0};

constexpr const char kDiskErrorText[] = "Disk cannot be read.";
constexpr const char kDiskErrorCaption[] = "Error";

uint32_t WithImpliedBits(uint32_t flags) {
    // kShareRead alone (0x800) gains kRead and becomes 0xC00, as does kRead alone (0x400). With
    // kWrite, kShareRead adds no read access, so 0x1800 stays as it is.
    if ((flags & File::kShareRead) && !(flags & (File::kRead | File::kWrite)))
        flags |= File::kRead;
    if (flags & File::kRead)
        flags |= File::kShareRead;
    return flags;
}

int DefaultRoot(uint32_t flags) {
    if (FileSystem::Root(kRootRead).IsEmpty())
        return kRootNone;
    // kCreateOrReplace (0x300) consists of the two creation bits tested here, so it selects the
    // write root too.
    return (flags & (File::kOpenOrCreate | File::kTruncateExisting | File::kWrite)) ? kRootWrite : kRootRead;
}

OsFileCreation Creation(uint32_t flags) {
    switch (flags & File::kCreationMask) {
        case File::kOpenOrCreate:
            return OsFileCreation::kOpenOrCreate;
        case File::kTruncateExisting:
            return OsFileCreation::kTruncateExisting;
        case File::kCreateOrReplace:
            return OsFileCreation::kCreateOrReplace;
        default:
            return OsFileCreation::kOpenExisting;
    }
}

}  // namespace

File::File(const char* name) : m_name(name, -1, kMEMTAG_File) {}

File::~File() = default;

// Being noexcept, a null result makes the new expression skip the constructor and yield null,
// which Open relies on.
void* File::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_File); }

void File::operator delete(void* block) { Memory::Free(block); }

File* File::Open(const char* name, uint32_t flags, int kind) {
    if (name == nullptr || (flags & ~kValidFlags) != 0)
        return nullptr;
    flags = WithImpliedBits(flags);
    if ((flags & kUnalignedAsyncRead) && (flags & kWrite))
        return nullptr;
    uint32_t access = 0;
    access |= (flags & kRead) ? kOsFileRead : 0;
    access |= (flags & kWrite) ? kOsFileWrite : 0;
    // Creation bits grant no access by themselves: kOpenOrCreate (0x100) without kRead, kShareRead
    // or kWrite is refused.
    if (access == 0)
        return nullptr;
    if (kind == kRootDefault)
        kind = DefaultRoot(flags);
    char path[kMaxPathBytes];
    if (MakeFullPath(name, path, sizeof path, kind) == nullptr)
        return nullptr;

    const OsFileCreation creation = Creation(flags);
    OsFileError error = OsFileError::kNone;
    OsFileHandle handle = OsFileOpen(path, access, creation, &error);
    // The bit test matches 0x100 and 0x300 but not kTruncateExisting (0x200), which needs an
    // existing file, so no folder is made for it.
    if (handle == kOsNoFile && error == OsFileError::kPathNotFound && (flags & kOpenOrCreate) && CreatePath(path))
        handle = OsFileOpen(path, access, creation, &error);
    if (handle == kOsNoFile)
        return nullptr;

    File* file;
    // The order settles combined flags: kSequentialWrite wins over kAsync, and kAsync over
    // kUnalignedAsyncRead.
    if (flags & kSequentialWrite)
        file = new SequentialWriteFile(handle, path);
    else if (flags & kAsync)
        file = new AsyncDiskFile(handle, path);
    else if (flags & kUnalignedAsyncRead)
        file = new UnalignedReadFile(handle, path);
    else
        file = new DiskFile(handle, path);
    // No file object exists to close the handle in its destructor, so it is closed here.
    if (file == nullptr)
        OsFileClose(handle);
    return file;
}

int64_t File::ReadNow(void* buffer, uint32_t count) {
    const int64_t result = Read(buffer, count);
    // A 0 may mean a pending transfer or the end of the file; Wait tells them apart by answering 0
    // when nothing is pending.
    return result == 0 ? Wait() : result;
}

int64_t File::WriteNow(const void* buffer, uint32_t count) {
    const int64_t result = Write(buffer, count);
    return result == 0 ? Wait() : result;
}

bool File::IsErrorDialogActive() { return g_errorDialogActive.load() != 0; }

void File::ReportReadFailure(int64_t code) {
    Trace::Printf(TT_Resource, TL_Error, "File::Read: %s: error %lld", DisplayPath(Name()).CStr(),
                  static_cast<long long>(code));
    if (m_quiet)
        return;
    // The previous value is restored, not 0, so a box nested inside another leaves the flag set
    // until the outer one closes.
    const uint8_t previous = g_errorDialogActive.exchange(1);
    Trace::MessageBox(Trace::kBoxError, kDiskErrorText, kDiskErrorCaption, 0);
    g_errorDialogActive.store(previous);
}

}  // namespace Yx
