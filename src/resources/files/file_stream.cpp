/*
 * Moves raw bytes between memory and a File that may be null or owned, and keeps a sticky error
 * flag: once a transfer fails, later successes do not clear it.
 */
#include "resources/files/file_stream.h"

#include "core/array.h"
#include "resources/files/file.h"

namespace Yx {

FileStream::~FileStream() {
    if (m_owns)
        delete m_file;
}

int64_t FileStream::Position() const { return m_file != nullptr ? m_file->Tell() : 0; }

int64_t FileStream::Size() const { return m_file != nullptr ? m_file->GetSize() : 0; }

bool FileReader::Serialize(void* data, uint32_t size) {
    if (size == 0)
        return true;
    // A null file has 0 bytes left, so any non-zero size stops here and m_file is not null below.
    if (uint64_t(size) > BytesLeft()) {
        m_error = true;
        return false;
    }
    // Null data skips size bytes instead of reading them.
    const bool done = data == nullptr ? m_file->Seek(int64_t(size), File::kSeekCurrent) >= 0
                                      : m_file->ReadNow(data, size) == int64_t(size);
    m_error = m_error || !done;
    return done;
}

uint64_t FileReader::BytesLeft() const {
    if (m_file == nullptr)
        return 0;
    const int64_t left = Size() - Position();
    return left > 0 ? uint64_t(left) : 0;
}

bool FileWriter::Serialize(void* data, uint32_t size) {
    if (size == 0)
        return true;
    const bool done = m_file != nullptr && m_file->Write(data, size) == int64_t(size);
    m_error = m_error || !done;
    return done;
}

// A writer has no stored end to measure, so it answers the array limit instead.
uint64_t FileWriter::BytesLeft() const { return kArrayMaxCount; }

}  // namespace Yx
