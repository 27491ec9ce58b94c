// A container file held in memory: entries {name, descriptor, bytes} served
// back to back through a MemFile (an entry's extra part, when it has one,
// ahead of its bytes, as a munged file stores it), so that data made in memory (generators,
// tests, benchmarks) loads through the ordinary read path. Mounted, it
// registers every entry under its slot like a pack; unmounted, entry 0 as a
// single file.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "resources/rs_file.h"

namespace Yx {

class RsMemFile : public RsFile {
public:
    struct Entry {
        Entry() = default;
        Entry(std::string entryName, const Rs_Descriptor* entryDescriptor, std::string entryBytes,
              std::string entryExtra = {}, const RsHashRecord& entryHash = {})
            : name(std::move(entryName)),
              descriptor(entryDescriptor),
              bytes(std::move(entryBytes)),
              extra(std::move(entryExtra)),
              hash(entryHash) {}

        std::string name;
        const Rs_Descriptor* descriptor = nullptr;
        std::string bytes;
        // The part a type's reader gets beside the data (its header stream),
        // and the entry's hash record.
        std::string extra;
        RsHashRecord hash = {};
    };

    explicit RsMemFile(const char* path, std::vector<Entry> entries = {});

    void RegisterNames() override;
    const char* GetName(uint32_t entry) const override;
    const Rs_Descriptor* GetDescriptor(uint32_t entry) const override;
    uint32_t GetEntryCount() const override { return uint32_t(m_entries.size()); }
    int GetDevice() const override { return 0; }
    File* AcquireDevice(uint32_t mode, int device) override;
    void ReleaseDevice(File* file, int device) override;
    RsLocation GetLocation(uint32_t entry) override;
    bool GetReadInfo(const void* firstChunk, const Rs_Descriptor& descriptor, uint32_t entry, RsReadInfo& info,
                     int64_t storedSize, int64_t skip, uint32_t flags, String* error) override;
    bool Bind() override { return BindRows(); }

    // Lays the entries' bytes out again: after an entry's bytes changed.
    // Entries added since the last layout are laid out on the next read.
    void Layout();

    std::vector<Entry> m_entries;

private:
    void LayOutWhenStale();

    std::string m_all;
    std::vector<int64_t> m_offsets;
};

}  // namespace Yx
