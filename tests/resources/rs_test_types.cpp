/*
 * Registers the resource types the tests load and supplies the code that builds them. The binary
 * types share one manager, so its destruction counters add up over them all. The memo type has its
 * own manager and goes through text callbacks. Each type is registered on the first call of its
 * accessor, and later calls return the same descriptor.
 */
#include "resources/rs_test_types.h"

#include <cstdlib>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/files/file.h"

namespace Yx::test {

// The bytes "42" give a heap int of 42, which DestroyObject deletes. Empty or non-numeric text
// gives 0, not a failure; only missing data or a leading x gives null.
void* CountingManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File* data,
                                         RsFile*) {
    if (data == nullptr)
        return nullptr;
    char text[32] = {};
    // Reading one byte less than the zeroed buffer holds keeps a terminator for atoi, whatever the
    // file's length.
    data->ReadNow(text, sizeof text - 1);
    if (text[0] == 'x')
        return nullptr;  // a failing build
    return new int(std::atoi(text));
}

CountingManager& TestManager() {
    static CountingManager manager;
    return manager;
}

namespace {
// Never freed: descriptors live for the process.
Rs_Descriptor& Make(const char* name, uint32_t flags, uint32_t categories) {
    auto* descriptor = new Rs_Descriptor{name, "", "test type", 4, categories, flags, 0, kRsKindBinary, &TestManager()};
    descriptor->ready = true;
    return Rs_Descriptor::Register(*descriptor, nullptr, nullptr, nullptr);
}
}  // namespace

// The local static runs Make once, so repeated calls don't register the name again.
Rs_Descriptor& PlainType() {
    static Rs_Descriptor& d = Make("TestPlain", 0, kRsCategoryGameData);
    return d;
}
Rs_Descriptor& UnloadingType() {
    static Rs_Descriptor& d = Make("TestUnloading", kRsFlagUnloadUnreferenced, kRsCategoryWorld);
    return d;
}
Rs_Descriptor& PlaceholderType() {
    static Rs_Descriptor& d = Make("TestPlaceholder", kRsFlagPlaceholder, kRsCategoryAnimation);
    return d;
}
Rs_Descriptor& ReloadLockedType() {
    static Rs_Descriptor& d = Make("TestReloadLocked", kRsFlagReloadLocked, kRsCategoryGameData);
    return d;
}

Rs_Descriptor& BoundType() {
    static Rs_Descriptor& d = Make("TestBound", kRsFlagBoundThread | kRsFlagUnloadUnreferenced, kRsCategoryRender);
    return d;
}

namespace {
RsObjectManager<Memo> g_memoManager(kMEMTAG_GameRsrc);

bool WriteMemo(const void* object, TextOutputDataStream& stream) {
    return TextValue<String>::Write(stream, static_cast<const Memo*>(object)->text);
}

bool ReadMemo(void** holder, TextInputDataStream& stream) {
    const bool made = *holder == nullptr;
    if (made)
        *holder = g_memoManager.CreateObject(MemoType());
    auto* memo = static_cast<Memo*>(*holder);
    if (TextValue<String>::Read(stream, memo->text))
        return true;
    // Only an object made here is destroyed; one the caller passed in stays in its holder after a
    // failed read.
    if (made) {
        g_memoManager.DestroyObject(MemoType(), memo);
        *holder = nullptr;
    }
    return false;
}
}  // namespace

RsManager& MemoManager() { return g_memoManager; }

Rs_Descriptor& MemoType() {
    static Rs_Descriptor d{"TestMemo", "memo", "", 8, kRsCategoryGameData, 0, 2, kRsKindTextRecord, &g_memoManager};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, &WriteMemo, &ReadMemo);
    return r;
}

}  // namespace Yx::test
