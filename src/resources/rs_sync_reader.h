// RsSyncReader: the reader that serves requests until the I/O manager
// replaces it: each request is read, expanded and built on the requesting
// thread, inside Submit.
//
// Threading: any thread may submit; a file's device lock serialises the
// reads of one device file, so readers of different files run side by side.
#pragma once
#include "resources/rs_instance_mgr.h"

namespace Yx {

class RsSyncReader : public RsReadSink {
public:
    // Bytes read per chunk.
    static constexpr uint32_t kChunkBytes = 256 * 1024;

    // Reads the entry, expands it into an extra and a data buffer and builds
    // its instance (CompleteLoad); FailLoad when any step fails.
    void Submit(const RsReadRequest& request) override;
    // Nothing is ever queued.
    bool RaisePriority(uint32_t, int) override { return false; }
    bool Cancel(uint32_t) override { return false; }
    void WaitForRow(uint32_t) override {}

    // Reads and expands one entry of file into extra and data buffers of the
    // sizes info gives (Memory::New; the caller frees them). False, logged,
    // on a failed read or expansion.
    static bool ReadEntry(RsFile& file, const RsReadRequest& request, void*& extra, size_t& extraSize, void*& data,
                          size_t& dataSize);
};

}  // namespace Yx
