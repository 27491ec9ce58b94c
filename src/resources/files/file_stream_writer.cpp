/*
 * Passes the kit's calls on to the engine file, answering -1 or false itself when there is none.
 */
#include "resources/files/file_stream_writer.h"

#include "resources/files/file.h"

namespace Yx {

int64_t FileStreamWriter::Write(const void* bytes, uint32_t count) {
    return m_file != nullptr ? m_file->WriteNow(bytes, count) : -1;
}

bool FileStreamWriter::Seek(int64_t offset, int whence) {
    if (m_file == nullptr)
        return false;
    const int origin = whence == 0 ? File::kSeekBegin : whence == 1 ? File::kSeekCurrent : File::kSeekEnd;
    // The file answers its new position, so 0 is a success.
    return m_file->Seek(offset, origin) >= 0;
}

int64_t FileStreamWriter::Tell() const { return m_file != nullptr ? m_file->Tell() : -1; }

}  // namespace Yx
