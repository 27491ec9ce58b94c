/*
 * Logs the warning for a refused value, printing "?" where the record or field name is null.
 */
#include "object/text/finite_attribute.h"

namespace Yx::finite_detail {

void ReportRefused(const char* record, const char* field) {
    Trace::Printf(TT_Object, TL_Warning, "%s: %s is not a finite number; the value is refused and the default kept",
                  record != nullptr ? record : "?", field != nullptr ? field : "?");
}

}  // namespace Yx::finite_detail
