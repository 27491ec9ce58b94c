#include "app/game_setup_records.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(GameSetupParams, RTTIObject)
YX_RTTI_DEFINE(OxilGameParams, GameSetupParams)
YX_RTTI_DEFINE(PlayerSetupParams, RTTIObject)
YX_RTTI_DEFINE(TeamSetupParams, RTTIObject)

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
