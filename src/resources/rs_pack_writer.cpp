/*
 * Writes a pack as two files: a data file that grows as entries are added, and an index gathered
 * in memory and saved at the end. The order is Begin, then Add (which compresses) or AddStored
 * (which takes bytes as they are), then Finish. Both adding calls write first and then have
 * AddEntry record place and sizes in the tables that Finish lays out behind the header.
 * Rs_ReadMungedFile gets from a munged file the kind, sizes, hash and bytes that AddStored takes.
 */
#include "resources/rs_pack_writer.h"

#include <cstring>

#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_munged_header.h"

namespace Yx {

namespace {

// High half first, as the big-endian index needs: 0x0000000100000002 goes out as the words 1 and
// 2.
bool WriteU64(BinaryStream& out, uint64_t value) {
    return out.WriteU32(uint32_t(value >> 32)) == 1 && out.WriteU32(uint32_t(value)) == 1;
}

}  // namespace

RsPackWriter::~RsPackWriter() { delete m_data; }

bool RsPackWriter::Begin(const char* dataPath, String& error) {
    const size_t length = dataPath != nullptr ? std::strlen(dataPath) : 0;
    if (length < 3 || std::strcmp(dataPath + length - 3, ".~p") != 0) {
        error = "the data file's name must end in \".~p\"";
        return false;
    }
    delete m_data;
    m_data = File::Open(dataPath, File::kWrite | File::kCreateOrReplace, kRootWrite);
    if (m_data == nullptr) {
        error.Printf("'%s' cannot be created", dataPath);
        return false;
    }
    // Drops the final 'p' for an 'h': "Extra.~p" gives "Extra.~h" beside it.
    m_indexPath = String(dataPath, int(length - 1));
    m_indexPath.AppendChar('h');
    m_dataSize = 0;
    return true;
}

// Entries share types and hash records; name, entry and hash index are then appended together. A
// refused entry adds to none of these three, so m_hashIndex stays in step with m_entries, though a
// type or hash added just before remains in its table.
bool RsPackWriter::AddEntry(const char* name, const char* type, uint32_t kind, uint64_t offset, uint64_t storedSize,
                            size_t extraSize, size_t dataSize, const RsHashRecord& hash, String& error) {
    int32_t typeIndex = -1;
    for (uint32_t t = 0; t < m_types.Count(); ++t)
        if (std::strcmp(m_types[t].CStr(), type) == 0)
            typeIndex = int32_t(t);
    if (typeIndex < 0) {
        // 64 bytes hold 63 characters and the terminator. A 7-bit index reaches 127, so the 129th
        // type is refused.
        if (std::strlen(type) >= kRsPackTypeNameBytes || m_types.Count() >= kRsPackMaxTypes) {
            error.Printf("'%s': type '%s' is too long or one type too many (%u)", name, type, m_types.Count());
            return false;
        }
        typeIndex = m_types.PushBack(String(type));
    }
    int32_t hashIndex = -1;
    for (uint32_t h = 0; h < m_hashes.Count() && hashIndex < 0; ++h)
        if (std::memcmp(m_hashes[h].bytes, hash.bytes, sizeof hash.bytes) == 0)
            hashIndex = int32_t(h);
    if (hashIndex < 0) {
        // With fewer than 65536 records present, the new index is at most 65535 and survives the
        // cast to uint16_t below.
        if (m_hashes.Count() >= kRsPackMaxHashRecords) {
            error.Printf("'%s': more than %llu hash records", name, (unsigned long long)kRsPackMaxHashRecords);
            return false;
        }
        hashIndex = m_hashes.PushBack(hash);
    }
    RsPackEntry entry;
    // m_names.Count() is where this name will start, since it is appended afterwards: a first name
    // "a/b" gets offset 0 and takes 4 bytes with its terminator, so the next starts at 4.
    if (!RsPackEntry::Make(extraSize, m_names.Count(), dataSize, kind, uint32_t(typeIndex), storedSize, offset,
                           entry)) {
        error.Printf(
            "'%s' is past a pack's limits (extra %zu of %llu, data %zu of %llu, stored %llu of %llu, "
            "offset %llu of %llu, name offset %u of %llu)",
            name, extraSize, (unsigned long long)kRsPackMaxExtra, dataSize, (unsigned long long)kRsPackMaxData,
            (unsigned long long)storedSize, (unsigned long long)kRsPackMaxStored, (unsigned long long)offset,
            (unsigned long long)kRsPackMaxOffset, m_names.Count(), (unsigned long long)kRsPackMaxNameOffset);
        return false;
    }
    m_names.Append(name, uint32_t(std::strlen(name) + 1));
    m_entries.PushBack(entry);
    m_hashIndex.PushBack(uint16_t(hashIndex));
    return true;
}

bool RsPackWriter::Add(const char* name, const char* type, const void* extra, size_t extraSize, const void* data,
                       size_t dataSize, uint32_t kind, const RsHashRecord& hash, String& error) {
    if (m_data == nullptr) {
        error = "no pack begun";
        return false;
    }
    const uint64_t offset = m_dataSize;
    // The compressor writes straight into the data file, extra bytes first and data behind them,
    // so one offset and one stored size cover both.
    RsMungeCompressor compressor;
    if (!compressor.Begin(kind, *m_data)) {
        error.Printf("'%s': compression kind %u is not written (1 stored, 2 zlib)", name, kind);
        return false;
    }
    if (!compressor.Write(extra, extraSize, true) || !compressor.Write(data, dataSize, false)) {
        error.Printf("'%s' cannot be written", name);
        return false;
    }
    compressor.End();
    // Advanced before AddEntry can refuse: the bytes are already in the file, and the next entry's
    // offset must count them.
    m_dataSize += compressor.BytesWritten();
    return AddEntry(name, type, kind, offset, compressor.BytesWritten(), extraSize, dataSize, hash, error);
}

bool RsPackWriter::AddStored(const char* name, const char* type, uint32_t kind, const void* stored, size_t storedSize,
                             size_t extraSize, size_t dataSize, const RsHashRecord& hash, String& error) {
    if (m_data == nullptr) {
        error = "no pack begun";
        return false;
    }
    const uint64_t offset = m_dataSize;
    // The limit is tested before the narrowing to uint32_t and before a byte is written. The
    // caller answers for kind and sizes matching the bytes.
    if (storedSize > kRsPackMaxStored || m_data->WriteNow(stored, uint32_t(storedSize)) != int64_t(storedSize)) {
        error.Printf("'%s' cannot be written", name);
        return false;
    }
    m_dataSize += storedSize;
    return AddEntry(name, type, kind, offset, storedSize, extraSize, dataSize, hash, error);
}

bool RsPackWriter::Finish(String& error) {
    if (m_data == nullptr) {
        error = "no pack begun";
        return false;
    }
    // Flushed first, because deleting the file gives no result to test. m_data becomes null either
    // way, so a later Add or Finish answers "no pack begun".
    const bool dataWritten = m_data->Flush();
    delete m_data;
    m_data = nullptr;
    if (!dataWritten) {
        error = "the data file cannot be written";
        return false;
    }

    MemFile index;
    BinaryStream out(index, true);
    uint64_t typeBytes = 0;
    // Per type: a 4-byte count, the name, its terminator and three 4-byte words, so 20 bytes for a
    // three-letter name. This must match the loop that writes them.
    for (const String& type : m_types)
        typeBytes += 4 + type.Length() + 1 + 12;
    // Sections follow each other in the order written below. One type with a four-letter name (21
    // bytes), 10 bytes of names and one entry give the offsets 88, 109, 119, 135 and 137.
    const uint64_t typeTable = kRsPackHeaderBytes;
    const uint64_t nameBlock = typeTable + typeBytes;
    const uint64_t toc = nameBlock + m_names.Count();
    const uint64_t hashIndex = toc + uint64_t(m_entries.Count()) * 16;
    const uint64_t hashTable = hashIndex + uint64_t(m_entries.Count()) * 2;

    // Entries are not sector-aligned: the data file is read unaligned.
    bool ok =
        index.WriteNow("yxpf", 4) == 4 && out.WriteU32((kRsPackVersion << 24) | (kRsPackFlagUnaligned << 16)) == 1;
    // With the 8 bytes before them these fields make up the 88 of kRsPackHeaderBytes; a field
    // added without changing that constant would shift the sections against their offsets.
    ok = ok && WriteU64(out, typeTable) && WriteU64(out, nameBlock) && out.WriteU32(m_types.Count()) == 1 &&
         out.WriteU32(m_names.Count()) == 1 && out.WriteU32(m_entries.Count()) == 1 && out.WriteU32(0) == 1 &&
         WriteU64(out, 0) && WriteU64(out, 0) && WriteU64(out, toc) && WriteU64(out, hashIndex) &&
         WriteU64(out, hashTable) && out.WriteU32(m_hashes.Count()) == 1 && out.WriteU32(0) == 1;
    for (const String& type : m_types) {
        // The count covers the terminator: a reader keeps the name as written.
        ok = ok && out.WriteU32(type.Length() + 1) == 1 &&
             index.WriteNow(type.CStr(), type.Length() + 1) == int64_t(type.Length() + 1) && out.WriteU32(0) == 1 &&
             out.WriteU32(0) == 1 && out.WriteU32(0) == 1;
    }
    ok = ok && index.WriteNow(m_names.Data(), m_names.Count()) == int64_t(m_names.Count());
    for (const RsPackEntry& entry : m_entries)
        ok = ok && WriteU64(out, entry.w0) && WriteU64(out, entry.w1);
    for (const uint16_t h : m_hashIndex) {
        const uint8_t be[2] = {uint8_t(h >> 8), uint8_t(h)};
        ok = ok && index.WriteNow(be, 2) == 2;
    }
    for (const RsHashRecord& record : m_hashes)
        ok = ok && index.WriteNow(record.bytes, 16) == 16;

    File* file = ok ? File::Open(m_indexPath.CStr(), File::kWrite | File::kCreateOrReplace, kRootWrite) : nullptr;
    // A short write fails the size comparison. If building the index failed, file is null and the
    // same error is reported.
    ok = file != nullptr && file->WriteNow(index.Data(), uint32_t(index.GetSize())) == index.GetSize() && file->Flush();
    delete file;
    if (!ok)
        error.Printf("'%s' cannot be written", m_indexPath.CStr());
    return ok;
}

// Fills out before the checks, so after false its fields may hold refused values; use them only
// after true.
bool Rs_ReadMungedFile(File& file, RsMungedFileBody& out, String& error) {
    uint8_t bytes[kMungedHeaderBytes];
    if (file.Seek(0, File::kSeekBegin) != 0 || file.ReadNow(bytes, sizeof bytes) != int64_t(sizeof bytes)) {
        error = "its header is cut short";
        return false;
    }
    RsMungedHeader header;
    const bool magic = header.Parse(bytes);
    out.kind = header.kind;
    out.dataSize = header.dataSize;
    out.extraSize = header.extraSize;
    out.hash = header.hash;
    if (!magic || header.version != kMungedVersion || (out.kind != 1 && out.kind != 2)) {
        error = "it is not a munged file (magic \"yxcf\", version 5, kind 1 or 2)";
        return false;
    }
    const uint32_t stored = header.storedSize;
    // The stored bytes must be exactly what follows the header. This is tested before TryResize,
    // so a wrong size cannot ask for more memory than the file has bytes. Reading goes on where
    // the header read stopped.
    if (int64_t(stored) != file.GetSize() - int64_t(kMungedHeaderBytes) || !header.FitsFile(file.GetSize()) ||
        !out.stored.TryResize(stored) || file.ReadNow(out.stored.Data(), stored) != int64_t(stored)) {
        error.Printf("its stored size %u does not match the file", stored);
        return false;
    }
    return true;
}

}  // namespace Yx
