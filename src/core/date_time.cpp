/*
 * Copies one reading of the platform's local clock, so the six fields belong together.
 */
#include "core/date_time.h"

#include "platform/os/os_time.h"

namespace Yx {

void DateTime::Now(DateTime& out) {
    const OsDateTime now = OsLocalTime();
    out.year = now.year;
    out.month = now.month;
    out.day = now.day;
    out.hour = now.hour;
    out.minute = now.minute;
    out.second = now.second;
}

}  // namespace Yx
