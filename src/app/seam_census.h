// The census of the program's seams: the slots a lower library declares for
// a higher one (docs/ARCHITECTURE.md, "Seams"), each with the library that
// declares it and whether something fills it now. The program logs the
// unfilled ones at debug level once a level is in play; the census test
// compares them with the list of seams still to be filled.
//
// Main thread, between Game ticks: a slot is read by putting an empty value
// in and its own back, and the slots taken here are read on the main thread
// only.
#pragma once

#include <string>
#include <vector>

namespace Yx {

struct SeamCensusEntry {
    const char* name;   // the setter, or the setter and the member of a hook record
    const char* owner;  // the declaring library's folder under src/
    bool filled;
};

std::vector<SeamCensusEntry> TakeSeamCensus();

// "Seam census: N seams, M unfilled: A B ..." (names in census order).
std::string SeamCensusLine(const std::vector<SeamCensusEntry>& census);

// Takes the census and logs its line at the spam level of TT_Default.
void LogSeamCensus();

}  // namespace Yx
