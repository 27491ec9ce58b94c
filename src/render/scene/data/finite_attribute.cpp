/*
 * Logs the refusal of a non-finite attribute value, naming the attribute concerned.
 */
#include "render/scene/data/finite_attribute.h"

namespace Yx {

void finite_detail::ReportRefused(const char* attribute) {
    Trace::Printf(TT_Render, TL_Error, "%s: a value that is not finite is refused; the field keeps its value",
                  attribute);
}

}  // namespace Yx
