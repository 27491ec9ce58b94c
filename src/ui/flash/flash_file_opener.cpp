#include "ui/flash/flash_file_opener.h"

#include <cstring>
#include <new>

#include "core/trace.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

String FlashFilePath(const char* name) {
    if (name == nullptr || name[0] == 0)
        return String();
    const size_t length = std::strlen(name);
    if (length > kMaxFlashFileName) {
        Trace::Printf(TT_Gui, TL_Warning, "Flash file name of %zu characters refused (at most %zu): '%.64s...'", length,
                      kMaxFlashFileName, name);
        return String();
    }
    return String(name);
}

BlobRef ResolveFlashFile(const char* name) {
    const String path = FlashFilePath(name);
    return path.IsEmpty() ? BlobRef() : BlobRef::Resolve(path.CStr());
}

FlashDelegatedFile::FlashDelegatedFile(BlobFile* file) : m_file(file) {}

FlashDelegatedFile::~FlashDelegatedFile() { delete m_file; }

int64_t FlashDelegatedFile::Tell64() { return m_file != nullptr ? m_file->Tell() : -1; }

int64_t FlashDelegatedFile::Length64() { return m_file != nullptr ? m_file->GetSize() : -1; }

int32_t FlashDelegatedFile::Read(uint8_t* buffer, int32_t bytes) {
    if (m_file == nullptr || bytes < 0)
        return -1;
    const int64_t read = m_file->Read(buffer, uint32_t(bytes));
    return read < 0 ? -1 : int32_t(read);
}

int64_t FlashDelegatedFile::Seek64(int64_t offset, flashkit::SeekOrigin origin) {
    if (m_file == nullptr)
        return -1;
    const int64_t position = m_file->Seek(offset, int(origin));
    return position < 0 ? -1 : position;
}

flashkit::File* FlashFileOpener::OpenFile(const char* name) {
    const BlobRef ref = ResolveFlashFile(name);
    if (!ref.IsValid())
        return nullptr;
    auto* blob = new BlobFile(ref);
    if (blob == nullptr)
        return nullptr;
    auto* file = new (std::nothrow) FlashDelegatedFile(blob);
    if (file == nullptr)
        delete blob;
    return file;
}

}  // namespace Yx
