// The registry of the program's seams: the slots a lower library declares
// for a higher one to fill (docs/architecture/seams.md). Each slot
// registers itself once, next to its storage, with one line:
//
//     YX_SEAM("SetSpawnPointSearch", "game/rules", s_spawnPointSearch != nullptr);
//
// naming the setter (with ".member" for one member of a hook record), the
// declaring library's folder under src/ and an expression that reads
// whether the slot is filled now. YX_OPTIONAL_SEAM registers a slot whose
// empty state is a complete behaviour of its own (tests or an option fill
// it): the census names it but never counts it as unfilled.
//
// Registration runs at static initialisation, from any thread and in any
// order, and allocates nothing. The census reads every slot when asked and
// answers in name order, so nothing in it depends on link or address order;
// it is a report for the log and the tests, never simulation state. Put the
// line in a source file, never in a header.
#pragma once

#include <string>
#include <vector>

namespace Yx {

class SeamRegistration {
public:
    using FilledFn = bool (*)();

    SeamRegistration(const char* name, const char* owner, FilledFn filled, bool optional = false) noexcept;
    SeamRegistration(const SeamRegistration&) = delete;
    SeamRegistration& operator=(const SeamRegistration&) = delete;

    const char* const name;
    const char* const owner;
    const FilledFn filled;
    const bool optional;

private:
    friend std::vector<const SeamRegistration*> RegisteredSeams();
    const SeamRegistration* m_next = nullptr;
};

// Every registration, in name order (then owner order).
std::vector<const SeamRegistration*> RegisteredSeams();

struct SeamCensusEntry {
    const char* name;   // the setter, or the setter and the member of a hook record
    const char* owner;  // the declaring library's folder under src/
    bool filled;
    bool optional;
};

// Reads every registered slot now, in name order. Call it on the main thread
// between Game ticks: the expressions read the slots without their setters'
// locks.
std::vector<SeamCensusEntry> TakeSeamCensus();

// "Seam census: N seams, M unfilled: A B ..." (optional seams count in N,
// never in M).
std::string SeamCensusLine(const std::vector<SeamCensusEntry>& census);

// "Seam census names: A B ..." (every seam, filled or not).
std::string SeamCensusNamesLine(const std::vector<SeamCensusEntry>& census);

// Takes the census and logs its line at the spam level of TT_Default.
void LogSeamCensus();

}  // namespace Yx

#define YX_SEAM_JOIN2(a, b) a##b
#define YX_SEAM_JOIN(a, b) YX_SEAM_JOIN2(a, b)
#define YX_SEAM_REGISTRATION(name, owner, filled, optional)                                             \
    [[maybe_unused]] static const ::Yx::SeamRegistration YX_SEAM_JOIN(yxSeamRegistration, __COUNTER__)( \
        name, owner, [] { return static_cast<bool>(filled); }, optional)
#define YX_SEAM(name, owner, filled) YX_SEAM_REGISTRATION(name, owner, filled, false)
#define YX_OPTIONAL_SEAM(name, owner, filled) YX_SEAM_REGISTRATION(name, owner, filled, true)
