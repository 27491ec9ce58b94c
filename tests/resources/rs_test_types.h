// Resource types of the tests: a counting manager whose instances are ints
// built from their bytes, registered under descriptors with the flags the
// tests need.
#pragma once
#include <atomic>
#include <string>

#include "core/string.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx::test {

class CountingManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor&) override { return new int(0); }
    void DestroyObject(const Rs_Descriptor&, void* instance) override {
        if (instance == &placeholder)
            ++placeholdersDestroyed;
        else
            delete static_cast<int*>(instance);
        ++destroyed;
    }
    void* ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File* data,
                            RsFile*) override;
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
    void* CreatePlaceholder(uint32_t, const Rs_Descriptor&) override { return &placeholder; }

    int placeholder = -1;
    std::atomic<int> destroyed{0};
    std::atomic<int> placeholdersDestroyed{0};
};

CountingManager& TestManager();
// Kind 2 types over TestManager: plain, 0x100 (unload unreferenced),
// 0x1000 (placeholder), 0x2000 (reload while locked).
Rs_Descriptor& PlainType();
Rs_Descriptor& UnloadingType();
Rs_Descriptor& PlaceholderType();
Rs_Descriptor& ReloadLockedType();
// 0x80 | 0x100: built and destroyed on a bound thread, unloaded unreferenced.
Rs_Descriptor& BoundType();

// A text record of one string (extension "memo"), so that its munged size
// and its source text are the test's to choose. Its reader makes the object
// when given none, as loose sources are read.
struct Memo {
    String text;
};
Rs_Descriptor& MemoType();
RsManager& MemoManager();

}  // namespace Yx::test
