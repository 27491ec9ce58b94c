/*
 * Exercises raw data resources from several sides: read as a File, built by their manager,
 * requested at a priority, written as text and used as script source. The fixture mounts an
 * in-memory pack with a movie, a script and a small binary, and its read counter and queue show
 * when data is really fetched. Reads finish when Deliver is called or when something needs the
 * bytes at once. The last test checks which script source is installed before, during and after
 * the resource system's lifetime.
 */
#include "resources/rs_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/tuple.h"

#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_state.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class BlobTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        pack = AddFile("pack", {{"Data/Movie.swf", &Blob::StaticRsDescriptor(), "0123456789"},
                                {"Scripts/Hello.lua", &Blob::StaticRsDescriptor(), "return 'hello ' .. 6 * 7"},
                                {"Data/Other.bin", &Blob::StaticRsDescriptor(), "abc"}});
        ASSERT_NE(pack, nullptr);
    }
    test::MemRsFile* pack = nullptr;
};

TEST_F(BlobTest, BlobFileKnowsItsSizeBeforeLoadingAndLoadsOnTheFirstRead) {
    // Lowercase on purpose: the pack spells it Data/Movie.swf, and names match regardless of case.
    const BlobRef ref = BlobRef::Resolve("data/movie.swf");
    ASSERT_TRUE(ref.IsValid());
    {
        BlobFile file(ref);
        // The 10 comes from the pack's entry for "0123456789"; the read count on the next line
        // shows no data was fetched for it.
        EXPECT_EQ(file.GetSize(), 10);
        EXPECT_TRUE(Reads() == 0);
        char bytes[4] = {};
        EXPECT_EQ(file.Read(bytes, 4), 4);
        EXPECT_EQ(std::string(bytes, 4), "0123");
        EXPECT_EQ(Reads(), 1u);
        // The open file holds one lock, which keeps the row loaded until the scope ends.
        EXPECT_EQ(manager->LockCount(ref.Row()), 1u);
        // Origins as every File; outside 0..size the position stays.
        EXPECT_EQ(file.Seek(-2, File::kSeekEnd), 8);
        // From position 8 only two of the four bytes asked for are left; at the end a read gives
        // 0, not an error.
        EXPECT_EQ(file.Read(bytes, 4), 2);
        EXPECT_EQ(file.Read(bytes, 4), 0);
        EXPECT_EQ(file.Seek(11, File::kSeekBegin), -1);
        EXPECT_EQ(file.Seek(-1, File::kSeekBegin), -1);
        // 7 is no known origin, so the call fails and the position stays at 10.
        EXPECT_EQ(file.Seek(0, 7), -1);
        EXPECT_EQ(file.Tell(), 10);
        EXPECT_EQ(file.Write("x", 1), -1);
    }
    // Closing gives the lock back; the blob type unloads unreferenced rows.
    EXPECT_EQ(manager->LockCount(ref.Row()), 0u);
    EXPECT_EQ(manager->InstanceWord(ref.Row()), 0u);
}

TEST(BlobRsManager, KeepsAHandedOverBufferAndCopiesOtherData) {
    Rs_Descriptor& type = Blob::StaticRsDescriptor();
    RsManager& manager = *type.manager;
    RsCacheHelper helper;
    Array<RsBuffer> buffers;
    // Gives one buffer of 5 bytes with neither a row nor a file behind it. Ownership then passes
    // to the MemFile below and from there to the blob.
    manager.FillBuffers(kRsNullRef, nullptr, 5, buffers);
    ASSERT_EQ(buffers.Count(), 1u);
    std::memcpy(buffers[0].data, "abcde", 5);

    // The read buffer comes as a file that owns it.
    MemFile owned(buffers[0].data, 5, true, false);
    auto* kept = static_cast<Blob*>(manager.ConstructFromData(helper, type, nullptr, nullptr, &owned, nullptr));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->bytes, buffers[0].data);  // taken over, not copied
    EXPECT_EQ(kept->size, 5u);
    // The file has let go of the buffer, so its destructor will not free what the blob now owns.
    EXPECT_EQ(owned.GetSize(), 0);

    char text[] = "xyz";
    // This file does not own its bytes, which live on the stack, so the blob has to make its own
    // copy.
    MemFile borrowed(text, 3, false, false);
    auto* copied = static_cast<Blob*>(manager.ConstructFromData(helper, type, nullptr, nullptr, &borrowed, nullptr));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->bytes, reinterpret_cast<uint8_t*>(text));
    EXPECT_EQ(std::memcmp(copied->bytes, "xyz", 3), 0);
    manager.DestroyObject(type, kept);  // frees the buffer: the leak check sees no double free or leak
    manager.DestroyObject(type, copied);
}

TEST_F(BlobTest, RequestAtPriorityOnlyRaises) {
    const BlobRef ref = BlobRef::Resolve("Data/Other.bin");
    // Class 0 starts the read at once but queues it at background priority.
    Rs_RequestBlobAtPriority(ref, 0);
    ASSERT_EQ(Reads(), 1u);
    EXPECT_EQ(QueuedPriority(ref.Row()), kRsPriorityBackground);
    Rs_RequestBlobAtPriority(ref, 0);  // already requested at that level
    EXPECT_EQ(QueuedPriority(ref.Row()), kRsPriorityBackground);
    // Raises the request already in flight to blocking; the read count stays at 1.
    Rs_RequestBlobAtPriority(ref, 3);
    EXPECT_EQ(QueuedPriority(ref.Row()), kRsPriorityBlocking);
    EXPECT_EQ(Reads(), 1u);
    Deliver();
    // Delivered, requested in the foreground: class 1 does nothing.
    Rs_RequestBlobAtPriority(ref, 1);
    EXPECT_EQ(Reads(), 1u);
    EXPECT_TRUE(ref.IsLoaded());
}

TEST_F(BlobTest, ReferencesWriteOneValueEachAndReadBack) {
    const BlobRef valid = BlobRef::Resolve("Data/Movie.swf");
    uint32_t runtimeValue = kRsNullRef;
    // Binds a row with no instance and no file, which leaves a valid reference that has no name to
    // write.
    manager->BindRuntimeInstance(runtimeValue, &Blob::StaticRsDescriptor(), nullptr);
    const BlobRef runtime(runtimeValue);  // valid, but no file and so no name
    ASSERT_TRUE(runtime.IsValid());

    // Each reference is followed by a number that must stay in place.
    using Row = Tuple<BlobRef, int>;
    Array<Row> rows;
    for (const BlobRef& ref : {valid, BlobRef(), runtime, valid})
        rows.PushBack(Row(ref, 7));
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<Array<Row>>::Write(out, rows));
    const std::string text = out.Text().CStr();

    TextInputDataStream in(text.data(), text.size());
    Array<Row> back;
    ASSERT_TRUE(TextValue<Array<Row>>::Read(in, back)) << text;
    // The runtime reference comes back as null, having had no name. Had a reference written no
    // value or two, the 7s after it would be read out of place.
    const BlobRef expected[] = {valid, BlobRef(), BlobRef(), valid};
    ASSERT_EQ(back.Count(), 4u) << text;
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].Get<0>(), expected[i]) << text;
        EXPECT_EQ(back[i].Get<1>(), 7) << text;
    }
    // A name alone reads too.
    const std::string alone = "\"scripts/hello.lua\"";
    TextInputDataStream name(alone.data(), alone.size());
    BlobRef read;
    ASSERT_TRUE(TextValue<BlobRef>::Read(name, read));
    EXPECT_EQ(read, BlobRef::Resolve("Scripts/Hello.lua"));
}

TEST_F(BlobTest, ScriptChunksLoadThroughTheResourceSource) {
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_EQ(LoadScriptResource(L, "Scripts/Hello.lua"), 0);
    // Runs the chunk with no arguments and one result. Multiplication binds tighter than "..", so
    // 6 * 7 gives 42 before it is joined to the text.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "hello 42");
    // Empties the stack so that index -1 below is the error message and not the old result.
    lua_settop(L, 0);
    EXPECT_EQ(LoadScriptResource(L, "Scripts/None.lua"), kScriptLoadFailed);
    EXPECT_STREQ(lua_tostring(L, -1), "cannot load Scripts/None.lua: cannot bind");
    lua_settop(L, 0);
}

TEST(Rs_Init, InstallsTheScriptSourceAndShutdownPutsBackThePrevious) {
    // The setter returns the previous source, so passing null both reads and clears it.
    ScriptResourceSource* before = SetScriptResourceSource(nullptr);
    ASSERT_TRUE(Rs_Init());
    EXPECT_FALSE(Rs_Init());
    ScriptResourceSource* installed = SetScriptResourceSource(nullptr);
    EXPECT_NE(installed, nullptr);
    // Put back so that Shutdown finds the source Rs_Init installed.
    SetScriptResourceSource(installed);
    Rs_Shutdown();
    // Null was in place when Rs_Init ran, so null is what Shutdown restores. The same call
    // reinstates whatever was there before the test.
    EXPECT_EQ(SetScriptResourceSource(before), nullptr);
    EXPECT_EQ(Rs_InstanceMgr::Get(), nullptr);
}

}  // namespace
}  // namespace Yx
