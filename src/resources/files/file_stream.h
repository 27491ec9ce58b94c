// Symmetric streams over an engine file: what a recording is read from and
// written through. FileStream holds the file and knows whether it owns it
// (an owned file is deleted, and so closed, with the stream).
//
// A failed transfer (a short read, a failed write) sets the error flag,
// which stays set; later transfers still answer their own result.
//
// Threading: one thread at a time, as the file.
#pragma once
#include <cstdint>

#include "core/stream.h"

namespace Yx {

class File;

class FileStream {
public:
    FileStream(File* file, bool owns) : m_file(file), m_owns(owns) {}
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    File* GetFile() const { return m_file; }
    bool HasError() const { return m_error; }
    int64_t Position() const;
    int64_t Size() const;

protected:
    File* m_file;
    bool m_owns;
    bool m_error = false;
};

class FileReader : public FileStream, public Stream {
public:
    FileReader(File* file, bool owns) : FileStream(file, owns), Stream(false) {}
    // Reads size bytes into data; a null data moves the position forward by
    // size instead. False, with the error flag set, when fewer bytes remain.
    bool Serialize(void* data, uint32_t size) override;
    uint64_t BytesLeft() const override;
};

class FileWriter : public FileStream, public Stream {
public:
    FileWriter(File* file, bool owns) : FileStream(file, owns), Stream(true) {}
    bool Serialize(void* data, uint32_t size) override;
    uint64_t BytesLeft() const override;
};

}  // namespace Yx
