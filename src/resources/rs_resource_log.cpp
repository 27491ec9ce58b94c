/*
 * Collects resource events, strings, new rows and pairs in memory and writes them to a log file in
 * batches. Logging calls append to front tables while back tables wait to be written. Swap writes
 * the back tables and then exchanges the two sets, so a batch reaches the file at the next swap or
 * at Stop. The log lock guards the front tables and the active flag. It is taken before the flush
 * lock, and a thread that holds either may take it again.
 */
#include "resources/rs_resource_log.h"

#include <algorithm>

#include "core/array.h"
#include "core/string.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/resource_settings.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// A section's count is written in 16 bits, so this is the most one section can hold.
constexpr uint32_t kMaxSectionEntries = 0xFFFF;
constexpr uint32_t kReservedEvents = 8192;
constexpr uint32_t kReservedStrings = 32;
constexpr uint32_t kReservedRows = 1024;
constexpr uint32_t kReservedPairs = 1024;

struct LogEvent {
    uint8_t code;
    uint32_t first;
    uint32_t second;
};
struct LogString {
    uint32_t id;
    // Keeps a null text apart from an empty one, since text is empty for both.
    bool null;
    String text;
};
struct LogPair {
    uint32_t first;
    uint32_t second;
};

// Two arrays that trade places: one collects while the other waits to be written. The XOR with 1
// picks the other index.
template <typename T>
struct DoubleTable {
    Array<T> parts[2] = {Array<T>(kMEMTAG_RsrcSystem), Array<T>(kMEMTAG_RsrcSystem)};
    uint32_t frontIndex = 0;
    uint32_t reserve;

    explicit DoubleTable(uint32_t n) : reserve(n) {}
    Array<T>& Front() { return parts[frontIndex]; }
    Array<T>& Back() { return parts[frontIndex ^ 1]; }
    const Array<T>& Back() const { return parts[frontIndex ^ 1]; }
    // The back part must be empty (written).
    void Swap() {
        frontIndex ^= 1;
        // Entries still here would be lost, which is why Flush runs before any swap.
        Front().ClearKeepStorage();
        Front().Reserve(reserve);
    }
};

struct ResourceLog {
    OsCriticalSection logLock;
    OsCriticalSection flushLock;
    bool active = false;
    File* file = nullptr;
    BinaryStream* stream = nullptr;
    uint64_t totalEvents = 0;
    DoubleTable<LogEvent> events{kReservedEvents};
    DoubleTable<LogString> strings{kReservedStrings};
    DoubleTable<uint32_t> rows{kReservedRows};
    DoubleTable<LogPair> pairs{kReservedPairs};

    // Process exit stops a running log.
    ~ResourceLog() { Stop(); }

    bool BackHoldsEntries() const {
        return !events.Back().IsEmpty() || !strings.Back().IsEmpty() || !rows.Back().IsEmpty() ||
               !pairs.Back().IsEmpty();
    }
    void Flush();
    void Swap();
    void Stop();
};

ResourceLog& Log() {
    static ResourceLog log;
    return log;
}

// Low byte first: 0x1234 is written as 34 12. Higher bits are dropped, so the value must not
// exceed 0xFFFF, which Take ensures.
bool WriteU16(File& file, uint32_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return file.WriteNow(bytes, 2) == 2;
}

// A text as u32 (length + 1), characters and a zero.
void WriteText(BinaryStream& out, const char* text) { out.WriteString(text != nullptr ? text : ""); }

// How many of table's entries after done one section holds.
template <typename T>
uint32_t Take(const Array<T>& table, uint32_t done) {
    // done never passes the count, so the subtraction cannot wrap. For 70,000 entries the calls
    // give 65,535 and then 4,465.
    return std::min(table.Count() - done, kMaxSectionEntries);
}

// Writes the back tables in rounds of four sections: rows, events, strings, pairs. Each round
// writes all four counts, zeros included, so the layout stays the same when one table is longer.
// With 10 rows and 70,000 events, the second round has 0 rows and 4,465 events.
void ResourceLog::Flush() {
    OsLock hold(flushLock);
    if (!active || !BackHoldsEntries())
        return;
    File& f = *file;
    BinaryStream& out = *stream;
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    uint32_t rowsDone = 0, eventsDone = 0, stringsDone = 0, pairsDone = 0;
    do {
        const uint32_t nRows = Take(rows.Back(), rowsDone);
        WriteU16(f, nRows);
        for (uint32_t i = rowsDone; i < rowsDone + nRows; ++i) {
            const uint32_t row = rows.Back()[i];
            out.WriteU32(row);
            // Looked up at writing time, not when the row was logged. Without a manager the type
            // is empty and the name is "(Anonymous)".
            const Rs_Descriptor* descriptor = manager != nullptr ? manager->GetRowDescriptor(row) : nullptr;
            const char* name = manager != nullptr ? manager->GetName(row) : nullptr;
            WriteText(out, descriptor != nullptr ? descriptor->name : "");
            WriteText(out, name != nullptr && name[0] != 0 ? name : "(Anonymous)");
            String extensions;
            if (descriptor != nullptr)
                Rs_GetExtensionListText(*descriptor, extensions);
            WriteText(out, extensions.CStr());
        }
        rowsDone += nRows;

        const uint32_t nEvents = Take(events.Back(), eventsDone);
        WriteU16(f, nEvents);
        // Events go out by column: all codes, then all first words, then all second words.
        for (uint32_t i = eventsDone; i < eventsDone + nEvents; ++i)
            f.WriteNow(&events.Back()[i].code, 1);
        for (uint32_t i = eventsDone; i < eventsDone + nEvents; ++i)
            out.WriteU32(events.Back()[i].first);
        for (uint32_t i = eventsDone; i < eventsDone + nEvents; ++i)
            out.WriteU32(events.Back()[i].second);
        eventsDone += nEvents;

        const uint32_t nStrings = Take(strings.Back(), stringsDone);
        WriteU16(f, nStrings);
        for (uint32_t i = stringsDone; i < stringsDone + nStrings; ++i) {
            out.WriteU32(strings.Back()[i].id);
            out.WriteString(strings.Back()[i].null ? nullptr : strings.Back()[i].text.CStr());
        }
        stringsDone += nStrings;

        const uint32_t nPairs = Take(pairs.Back(), pairsDone);
        WriteU16(f, nPairs);
        for (uint32_t i = pairsDone; i < pairsDone + nPairs; ++i) {
            out.WriteU32(pairs.Back()[i].first);
            out.WriteU32(pairs.Back()[i].second);
        }
        pairsDone += nPairs;
    } while (rowsDone < rows.Back().Count() || eventsDone < events.Back().Count() ||
             stringsDone < strings.Back().Count() || pairsDone < pairs.Back().Count());
    // Leaves the back tables empty for the next swap and keeps this batch from being written
    // twice.
    events.Back().ClearKeepStorage();
    strings.Back().ClearKeepStorage();
    rows.Back().ClearKeepStorage();
    pairs.Back().ClearKeepStorage();
    if (!f.Flush())
        Trace::Printf(TT_Resource, TL_Error, "Resource log: '%s' cannot be written", f.Name());
}

void ResourceLog::Swap() {
    OsLock holdLog(logLock);
    OsLock holdFlush(flushLock);
    Flush();
    totalEvents += events.Front().Count();
    // All four tables change over under both locks, so entries logged between two swaps stay in
    // one batch.
    events.Swap();
    strings.Swap();
    rows.Swap();
    pairs.Swap();
}

void ResourceLog::Stop() {
    OsLock hold(logLock);
    if (!active)
        return;
    Flush();
    // Moves the last collected entries to the back; the Flush after it writes them, since Swap
    // alone would leave them in memory.
    Swap();
    Flush();
    // The stream was made over the file, so it goes first.
    delete stream;
    stream = nullptr;
    delete file;
    file = nullptr;
    active = false;
}

}  // namespace

bool Rs_StartResourceLog(const char* fileName) {
    ResourceLog& log = Log();
    OsLock hold(log.logLock);
    // Ends a running log before the new file is opened, so its entries are written and its file
    // closed even when both have the same name.
    log.Stop();
    SetResourceLogFile(fileName);
    log.file = fileName != nullptr ? File::Open(fileName, File::kWrite | File::kCreateOrReplace, kRootWrite) : nullptr;
    if (log.file == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Resource log: '%s' cannot be created",
                      fileName != nullptr ? fileName : "");
        return false;
    }
    log.stream = new BinaryStream(*log.file, false);
    log.events.Front().Reserve(kReservedEvents);
    log.strings.Front().Reserve(kReservedStrings);
    log.rows.Front().Reserve(kReservedRows);
    log.pairs.Front().Reserve(kReservedPairs);
    // Set last, once file and stream exist. A failed start leaves it false, and logging calls then
    // do nothing.
    log.active = true;
    Trace::Printf(TT_Resource, TL_Info, "Resource log: %s", log.file->Name());
    return true;
}

void Rs_StopResourceLog() { Log().Stop(); }

bool Rs_IsResourceLogActive() {
    OsLock hold(Log().logLock);
    return Log().active;
}

void Rs_FlushResourceLog() {
    ResourceLog& log = Log();
    OsLock hold(log.logLock);
    // Writes the batch from the previous swap; the entries collected since then move to the back.
    if (log.active)
        log.Swap();
}

void Rs_LogResourceEvent(uint8_t code, uint32_t first, uint32_t second) {
    ResourceLog& log = Log();
    OsLock hold(log.logLock);
    // The flag is tested under the log lock, so no entry is added while Stop is closing the log.
    if (log.active)
        log.events.Front().PushBack(LogEvent{code, first, second});
}

void Rs_LogResourceString(uint32_t id, const char* text) {
    ResourceLog& log = Log();
    OsLock hold(log.logLock);
    if (log.active)
        log.strings.Front().PushBack(LogString{id, text == nullptr, String(text != nullptr ? text : "")});
}

void Rs_LogNewResourceRow(uint32_t row) {
    ResourceLog& log = Log();
    OsLock hold(log.logLock);
    // Only the row number is kept; Flush finds its type and name.
    if (log.active)
        log.rows.Front().PushBack(row);
}

void Rs_LogResourcePair(uint32_t first, uint32_t second) {
    ResourceLog& log = Log();
    OsLock hold(log.logLock);
    if (log.active)
        log.pairs.Front().PushBack(LogPair{first, second});
}

}  // namespace Yx
