// SyncTraceManager: the determinism log of the lock-step simulation. While
// enabled, the Game world writes one text block per tick (components ticked,
// state switches, actions, counters, random states, inputs and messages);
// the blocks of the last ticks form a ring, the current block is hashed
// into the tick checksum, and when peers diverge the whole ring is dumped
// into the desync log so that two peers' logs compare line by line. A second
// ring keeps single lines written outside the tick blocks.
//
// The manager is the object model's trace sink while enabled (its Append
// writes into the current block, its ring-line entry is AddLine) and fills
// the object model's eleven trace hooks. There is one per process, made by
// the sync manager and reachable through Get.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/entity/sync_trace_text.h"

namespace Yx {

class Stream;
struct Matrix44;

class SyncTraceManager : public SyncTraceSink {
public:
    // One tick's text (kMEMTAG_SyncTrace).
    class SyncTraceString {
    public:
        SyncTraceString();
        virtual ~SyncTraceString() = default;
        SyncTraceString(SyncTraceString&&) = default;
        SyncTraceString& operator=(SyncTraceString&&) = default;

        // "0x", eight upper-case hex digits and a blank; answers line.
        static String& AppendHex(String& line, uint32_t value);

        // Emptied, not freed, when its tick comes round again.
        SyncTraceText text;
    };

    static constexpr uint32_t kLineRingSize = 8192;
    // Characters reserved per block, so that a tick appends without
    // reallocating.
    static constexpr uint32_t kBlockReserve = 0x80000;
    // Blocks kept while traces are wanted and there is an input delay.
    static constexpr int32_t kTracedBlocks = 32;

    SyncTraceManager();
    // Disables first when it is the installed sink; stops being Get.
    ~SyncTraceManager() override;
    SyncTraceManager(const SyncTraceManager&) = delete;
    SyncTraceManager& operator=(const SyncTraceManager&) = delete;

    // The manager made last and not yet destroyed, or null.
    static SyncTraceManager* Get();
    // Get when it is enabled, else null: where trace lines may go.
    static SyncTraceManager* Tracing();

    // Text and a blank.
    static void AppendString(String& line, const String& text);
    // Text as the last element of a line (no blank).
    static void AppendLast(String& line, const String& text);
    // "{ " row 0 "}, { " row 1 ... "} ", each word as its bit pattern.
    static void AppendTransform(String& line, const Matrix44& matrix);

    // The number of blocks the next Reserve makes.
    void SetRequestedBlocks(int32_t blocks) { m_requestedBlocks = blocks > 0 ? blocks : 0; }
    int32_t RequestedBlocks() const { return m_requestedBlocks; }
    // Makes the requested blocks (none: destroys them) and empties the line
    // ring.
    void Reserve();
    // Before Game tick n: the block (n + 1) modulo the block count becomes
    // current and empty, keeping its storage. Nothing without blocks.
    void BeginTick(uint32_t tick);
    // The text hash of the current block continued from seed.
    uint32_t HashCurrentBlock(uint32_t seed) const;
    // Into the line ring; the oldest line goes beyond 8192.
    void AddLine(const String& line);
    // Writes both rings (oldest first) in the desync-log form; once unless
    // forced.
    void Dump(Stream& out, bool force);

    // Becomes the installed sink, fills the trace hooks and starts writing.
    void InstallHooks();
    // Stops writing: blocks destroyed, hooks and sink removed, the largest
    // block size back to its start.
    void Disable();
    bool IsEnabled() const { return m_enabled; }

    // Appends to the current block (while enabled and a block exists).
    void Append(const char* text, uint32_t length) override;
    // "label 0xXXXXXXXX ... \n" with count values, into the current block.
    void AppendValuesLine(const char* label, const uint32_t* values, uint32_t count);
    void AppendRingLine(const char* text, uint32_t length) override;

    // Open while the Game world takes its inputs or runs its tick: the only
    // moments when a script's trace line reaches every peer's block alike.
    void SetScriptWindowOpen(bool open) { m_scriptWindow = open; }
    bool IsScriptWindowOpen() const { return m_scriptWindow; }

    uint32_t BlockCount() const { return m_blocks.Count(); }
    int32_t CurrentBlockIndex() const { return m_currentBlock; }
    const String& CurrentBlock() const;
    uint32_t LineCount() const { return m_lines.Count(); }
    int32_t LargestBlock() const { return m_largestBlock; }

private:
    void PutLine(const char* text, uint32_t length);

    Array<SyncTraceString> m_blocks;
    int32_t m_requestedBlocks = 0;
    int32_t m_currentBlock = 0;
    Array<String> m_lines;
    int32_t m_currentLine = 0;
    bool m_enabled = false;
    bool m_dumped = false;
    bool m_scriptWindow = false;
    int32_t m_largestBlock = kInitialLargest;
    static constexpr int32_t kInitialLargest = 524288;
    SyncTraceSink* m_previousSink = nullptr;
};

}  // namespace Yx
