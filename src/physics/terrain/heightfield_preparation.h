// The one process-wide lock under which a tile's heightfield shape gets its
// samples: the terrain tile filling its shape and the navigation tile
// preparing the same shape at activation take it, so that a shape is
// prepared once and never read half-made.
//
// Threading: any thread; hold it only around the preparation itself.
#pragma once

namespace Yx {

class HeightfieldPreparationLock {
public:
    HeightfieldPreparationLock();
    ~HeightfieldPreparationLock();
    HeightfieldPreparationLock(const HeightfieldPreparationLock&) = delete;
    HeightfieldPreparationLock& operator=(const HeightfieldPreparationLock&) = delete;
};

}  // namespace Yx
