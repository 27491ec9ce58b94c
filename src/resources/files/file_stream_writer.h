// FileStreamWriter: the physics kit's stream writer over an engine File, so
// that the kit writes resources into munged data parts and memory files.
#pragma once
#include <cstdint>

#include "platform/physkit/pk_resource_format.h"

namespace Yx {

class File;

class FileStreamWriter final : public PkStreamWriter {
public:
    // file may be null (then nothing is ok); it is not owned.
    explicit FileStreamWriter(File* file) : m_file(file) {}

    bool IsOk() const override { return m_file != nullptr; }
    int64_t Write(const void* bytes, uint32_t count) override;
    void Flush() override {}
    bool SeekTellSupported() const override { return true; }
    // whence 0 and 1 map to the file's origins 0 and 1, anything else to 2
    // (from the end, as every File counts it); false when the file answers an
    // error (-1 or below).
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() const override;

private:
    ~FileStreamWriter() override = default;
    File* m_file;
};

}  // namespace Yx
