// RsPackWriter: builds a pack pair (the data file ".~p" and its index
// ".~h") from entries added one by one; the builder the pack tool runs.
// Everything a pack reader checks, the writer refuses up front: the field
// limits of an entry, 128 types, 65,536 hash records, type names of at most
// 63 characters.
//
// Ownership and threading: one writer per pack, on one thread; it owns the
// data file it streams entries into until Finish or destruction.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "resources/rs_file.h"
#include "resources/rs_pack_index.h"

namespace Yx {

class File;

class RsPackWriter {
public:
    RsPackWriter() = default;
    ~RsPackWriter();
    RsPackWriter(const RsPackWriter&) = delete;
    RsPackWriter& operator=(const RsPackWriter&) = delete;

    // Creates the data file at dataPath (an absolute path or one under the
    // write root, ending in ".~p"); its index goes beside it.
    bool Begin(const char* dataPath, String& error);
    // Compresses extra then data as one entry of kind 1 or 2.
    bool Add(const char* name, const char* type, const void* extra, size_t extraSize, const void* data, size_t dataSize,
             uint32_t kind, const RsHashRecord& hash, String& error);
    // An entry whose bytes are stored already (a munged file's body).
    bool AddStored(const char* name, const char* type, uint32_t kind, const void* stored, size_t storedSize,
                   size_t extraSize, size_t dataSize, const RsHashRecord& hash, String& error);
    // Writes the index and closes both files.
    bool Finish(String& error);

    uint32_t EntryCount() const { return m_entries.Count(); }

private:
    bool AddEntry(const char* name, const char* type, uint32_t kind, uint64_t offset, uint64_t storedSize,
                  size_t extraSize, size_t dataSize, const RsHashRecord& hash, String& error);

    File* m_data = nullptr;
    String m_indexPath;
    uint64_t m_dataSize = 0;
    Array<String> m_types;
    Array<char> m_names = Array<char>(kMEMTAG_RsrcPaths);
    Array<RsPackEntry> m_entries;
    Array<uint16_t> m_hashIndex;
    Array<RsHashRecord> m_hashes;
};

// Reads a munged file (".~c": a 64-byte header, then its stored bytes) into
// the fields a pack entry takes. False with the reason in error.
struct RsMungedFileBody {
    uint32_t kind = 0;
    uint32_t extraSize = 0;
    uint32_t dataSize = 0;
    RsHashRecord hash = {};
    Array<uint8_t> stored;
};
bool Rs_ReadMungedFile(File& file, RsMungedFileBody& out, String& error);

}  // namespace Yx
