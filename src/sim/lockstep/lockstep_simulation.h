// What the lock-step gateway reads and sets of the simulation: the Game
// world's tick count, the simulation generator's next word and the
// manager's running flag. The default reads the process's Game world; tests
// give each in-process peer its own double, since the simulation's state is
// process-wide.
//
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class SyncTraceManager;

class LockstepSimulation {
public:
    virtual ~LockstepSimulation() = default;
    // Ticks the Game world has run (0 without one).
    virtual uint32_t GameTickCount() const;
    // The Game world's elapsed time in seconds (0 without one).
    virtual double GameElapsedTime() const;
    // The tempered current state word of the simulation generator, read
    // without advancing it.
    virtual uint32_t SimRandomWord() const;
    // The simulation manager's running flag.
    virtual void SetRunning(bool running);
    // The state checksum of the Game world now (TickStateChecksum); the
    // generator word without one.
    virtual uint32_t StateChecksum();

    // The desync checker's view of the Game world (see sync_checksums.h):
    // its tick-list count T, the T + 6 checksum list, and the detail words
    // of one list entry. Without a Game world T is 0 and the list is empty.
    virtual uint32_t TickListCount() const;
    virtual void BuildChecksumList(uint32_t traceHash, Array<uint32_t>& list);
    virtual void AppendChecksumDetails(uint32_t index, Array<uint32_t>& report) const;
    // Two players' desync reports compared against the Game world as text
    // (desync_reports.h); false when they cannot be compared.
    virtual bool CompareReports(String& out, const Array<uint32_t>& a, const Array<uint32_t>& b,
                                SyncTraceManager* traces);
};

// The process's Game world.
LockstepSimulation& ProcessSimulation();

}  // namespace Yx
