#include "physics/terrain/heightfield_preparation.h"

#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Lives until exit: tiles may be destroyed while static destructors run.
OsCriticalSection& PreparationLock() {
    static OsCriticalSection* lock = new OsCriticalSection();
    return *lock;
}

}  // namespace

HeightfieldPreparationLock::HeightfieldPreparationLock() { PreparationLock().Enter(); }

HeightfieldPreparationLock::~HeightfieldPreparationLock() { PreparationLock().Leave(); }

}  // namespace Yx
