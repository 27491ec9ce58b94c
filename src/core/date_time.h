// Wall-clock local time, for stamps in logs and file names. Never for the
// simulation.
#pragma once

namespace Yx {

struct DateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Fills out with the current local time.
    static void Now(DateTime& out);
};

}  // namespace Yx
