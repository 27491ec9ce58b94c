/*
 * Binary search that narrows to the first pair whose row is not below the one sought; among
 * duplicate rows the earliest is returned.
 */
#include "app/game_setup_records.h"

namespace Yx {

const RowValue* FindRow(const Array<RowValue>& sortedRows, int32_t row) {
    uint32_t low = 0;
    uint32_t high = sortedRows.Count();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (sortedRows[middle].row < row)
            low = middle + 1;
        else
            high = middle;
    }
    return low < sortedRows.Count() && sortedRows[low].row == row ? &sortedRows[low] : nullptr;
}

}  // namespace Yx
