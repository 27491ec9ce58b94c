/*
 * Checks how buffers and textures live in each memory pool: creation, locking, descriptions,
 * reset, binding and leak reports. A table of rows drives one test that treats every object as a
 * list of lockable parts, writes a pattern to each part and reads it back through a second lock.
 * The remaining tests follow single objects through a reset, a refused binding or the end of their
 * device. Live counts and counters tie it together: an object must show up when made and vanish
 * when its last reference goes. Default-pool objects have to be released before a reset, while
 * managed ones keep their contents through it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

using test::Ref;

// One lockable part of an object: a buffer range, a texture level or face, a volume level.
struct Part {
    void* bits = nullptr;
    // Covers the whole part, counted from its pitch and not from its texel width, so a fill of
    // this length touches all rows.
    uint64_t bytes = 0;
};

// Locks and unlocks one part of whatever object a row made.
struct Subject {
    // Selects the static_cast in the methods below, so it must match the object's real type. The
    // test compares it with Kind() before it builds a Subject.
    ResourceKind kind;
    // Not owned: the row's test releases the object itself after the last lock.
    Resource* object;

    // A buffer is a single part, a texture or volume has one per level, and a cube has one per
    // level of each face. The cube row with 2 levels therefore has 12 parts.
    uint32_t PartCount() const {
        if (kind == ResourceKind::kVertexBuffer || kind == ResourceKind::kIndexBuffer)
            return 1;
        const TextureDesc desc = static_cast<BaseTexture*>(object)->GetDesc();
        return desc.levels * (kind == ResourceKind::kCubeTexture ? kCubeFaceCount : 1);
    }

    // Parts of a cube are numbered face by face, so the face is part / levels and the level is
    // part % levels. With 2 levels, part 5 is level 1 of face 2. For other textures the part is
    // the level itself, as it stays below the level count. The result of the lock is returned for
    // the caller to check before it touches the memory.
    Result Lock(uint32_t part, uint32_t flags, Part& out) const {
        Result result = Result::kInvalidCall;
        if (kind == ResourceKind::kVertexBuffer || kind == ResourceKind::kIndexBuffer) {
            auto* buffer = static_cast<Buffer*>(object);
            // Matches the lock below, whose zero offset and size ask for the whole buffer.
            out.bytes = buffer->GetDesc().size;
            return buffer->Lock(0, 0, flags, &out.bits);
        }
        const TextureDesc desc = static_cast<BaseTexture*>(object)->GetDesc();
        const uint32_t level = part % desc.levels;
        const uint32_t w = LevelExtent(desc.width, level);
        const uint32_t h = LevelExtent(desc.height, level);
        if (kind == ResourceKind::kVolumeTexture) {
            LockedBox box;
            result = static_cast<VolumeTexture*>(object)->LockBox(level, flags, &box);
            // Depth shrinks with the level as well, so the slice count has to be worked out for
            // this level and not taken from the description.
            out = {box.bits, uint64_t(box.slicePitch) * LevelExtent(desc.depth, level)};
            return result;
        }
        LockedRect rect;
        if (kind == ResourceKind::kCubeTexture)
            result = static_cast<CubeTexture*>(object)->LockRect(static_cast<CubeFace>(part / desc.levels), level,
                                                                 flags, &rect);
        else
            result = static_cast<Texture*>(object)->LockRect(level, flags, &rect);
        // The pitch must be what RowPitch gives for this level's width. The byte count below is
        // built on it, so a wrong pitch would make the fill run short or too far.
        EXPECT_EQ(rect.pitch, RowPitch(desc.format, w));
        out = {rect.bits, uint64_t(rect.pitch) * RowCount(desc.format, h)};
        return result;
    }

    // Splits the part number just as Lock does. The two must stay in step, or a lock would be left
    // open and the wrong level unlocked.
    Result Unlock(uint32_t part) const {
        if (kind == ResourceKind::kVertexBuffer || kind == ResourceKind::kIndexBuffer)
            return static_cast<Buffer*>(object)->Unlock();
        const uint32_t levels = static_cast<BaseTexture*>(object)->GetDesc().levels;
        if (kind == ResourceKind::kVolumeTexture)
            return static_cast<VolumeTexture*>(object)->UnlockBox(part % levels);
        if (kind == ResourceKind::kCubeTexture)
            return static_cast<CubeTexture*>(object)->UnlockRect(static_cast<CubeFace>(part / levels), part % levels);
        return static_cast<Texture*>(object)->UnlockRect(part % levels);
    }
};

// One object to make and the ways to lock it. The name also becomes the object's debug name and
// the label on a failure.
struct PoolRow {
    const char* name;
    ResourceKind kind;
    Pool pool;
    uint32_t usage;
    std::vector<uint32_t> writeFlags;  // each lock writes a pattern, then a read-only lock checks it
};

// Discarding locks appear only in rows with dynamic usage, since a discard on a static buffer
// draws a warning. Likewise no managed row uses a no-overwrite lock. A new row needs at least one
// entry in its flags, or nothing in it would be locked.
const PoolRow kPoolRows[] = {
    {"dynamic vertex buffer",
     ResourceKind::kVertexBuffer,
     Pool::kDefault,
     kUsageDynamic | kUsageWriteOnly,
     {0, kLockDiscard, kLockNoOverwrite, kLockDoNotWait}},
    {"managed vertex buffer", ResourceKind::kVertexBuffer, Pool::kManaged, 0, {0, kLockDoNotWait}},
    {"system-memory vertex buffer", ResourceKind::kVertexBuffer, Pool::kSystemMem, 0, {0, kLockNoOverwrite}},
    {"dynamic index buffer", ResourceKind::kIndexBuffer, Pool::kDefault, kUsageDynamic, {0, kLockDiscard}},
    {"managed index buffer", ResourceKind::kIndexBuffer, Pool::kManaged, 0, {0}},
    {"managed texture with a chain", ResourceKind::kTexture, Pool::kManaged, 0, {0, kLockDoNotWait}},
    {"dynamic texture", ResourceKind::kTexture, Pool::kDefault, kUsageDynamic, {0, kLockDiscard}},
    {"system-memory texture", ResourceKind::kTexture, Pool::kSystemMem, 0, {0}},
    {"managed cube texture", ResourceKind::kCubeTexture, Pool::kManaged, 0, {0}},
    {"managed volume texture", ResourceKind::kVolumeTexture, Pool::kManaged, 0, {0}},
};

// Divides evenly into the 32-bit indices used for the index rows, giving 24 of them.
constexpr uint32_t kBufferBytes = 96;
constexpr uint32_t kSide = 8;  // full chain: 4 levels

// Makes the object a row describes and returns it with one reference, which the caller has to
// release. The creation results are not looked at here; the caller tests the pointer for null
// instead. Each case needs a pointer of its exact type because the address of a Resource pointer
// cannot be passed where a more derived one is expected.
Resource* Create(ValidatingDevice& device, const PoolRow& row) {
    const Format format = Format::kA8R8G8B8;
    Resource* object = nullptr;
    switch (row.kind) {
        case ResourceKind::kVertexBuffer: {
            VertexBuffer* buffer = nullptr;
            device.CreateVertexBuffer(kBufferBytes, row.usage, row.pool, &buffer, row.name);
            object = buffer;
            break;
        }
        case ResourceKind::kIndexBuffer: {
            IndexBuffer* buffer = nullptr;
            device.CreateIndexBuffer(kBufferBytes, row.usage, Format::kIndex32, row.pool, &buffer, row.name);
            object = buffer;
            break;
        }
        case ResourceKind::kTexture: {
            Texture* texture = nullptr;
            // Zero levels ask for the full chain, so sides of 8 give levels of 8, 4, 2 and 1.
            device.CreateTexture(kSide, kSide, 0, row.usage, format, row.pool, &texture, row.name);
            object = texture;
            break;
        }
        case ResourceKind::kCubeTexture: {
            CubeTexture* cube = nullptr;
            device.CreateCubeTexture(kSide, 2, row.usage, format, row.pool, &cube, row.name);
            object = cube;
            break;
        }
        // Any kind not listed above ends up as a volume texture, so a row of a new kind needs its
        // own case first.
        default: {
            VolumeTexture* volume = nullptr;
            device.CreateVolumeTexture(kSide, 4, 4, 0, row.usage, format, row.pool, &volume, row.name);
            object = volume;
            break;
        }
    }
    return object;
}

TEST(ValidatingDevicePools, EveryPoolAndUsageLocksWritesReadsBackAndReleases) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    Yx::test::TraceCapture quiet;  // warnings of hints are another test's
    for (const PoolRow& row : kPoolRows) {
        SCOPED_TRACE(row.name);
        Resource* object = Create(*device, row);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->Kind(), row.kind);
        // Each row releases its object before the next one is made, so the count is 1 even when
        // several rows share a kind and pool.
        const LiveCount live = device->Live(row.kind, row.pool);
        EXPECT_EQ(live.objects, 1u);
        const Subject subject{row.kind, object};
        // Starts at 1 because fresh memory is zero and would pass for a pattern of 0. It grows
        // with each part and is not set back between flags, so old contents cannot pass as new.
        // The longest row takes 12 steps, far from the limit of a byte.
        uint8_t pattern = 1;
        for (uint32_t flags : row.writeFlags)
            for (uint32_t part = 0; part < subject.PartCount(); ++part, ++pattern) {
                Part written;
                ASSERT_EQ(subject.Lock(part, flags, written), Result::kOk);
                std::memset(written.bits, pattern, written.bytes);
                ASSERT_EQ(subject.Unlock(part), Result::kOk);
                Part read;
                // The second lock is what proves the data was kept: it must show the same size and
                // bytes after the first one was given up. This has to work for write-only buffers
                // too.
                ASSERT_EQ(subject.Lock(part, kLockReadOnly, read), Result::kOk);
                EXPECT_EQ(read.bytes, written.bytes);
                const auto* bytes = static_cast<const uint8_t*>(read.bits);
                // Looks at the first and last byte only, which is enough to catch a fill that
                // starts late or stops short.
                EXPECT_TRUE(bytes[0] == pattern && bytes[read.bytes - 1] == pattern) << "part " << part;
                ASSERT_EQ(subject.Unlock(part), Result::kOk);
            }
        // No Present runs in this test, so the count covers all rows so far; an error in one row
        // also fails the rows after it.
        EXPECT_EQ(device->CurrentFrameCounters().Errors(), 0u);
        object->Release();
        EXPECT_EQ(device->Live(row.kind, row.pool).objects, 0u);
        EXPECT_EQ(device->Live(row.kind, row.pool).bytes, 0u);
    }
    const DeviceCounters counters = device->CurrentFrameCounters();
    // Three rows make a vertex buffer, so this number must change with the table.
    EXPECT_EQ(counters.creations[static_cast<uint32_t>(ResourceKind::kVertexBuffer)], 3u);
    EXPECT_EQ(counters.releases[static_cast<uint32_t>(ResourceKind::kVertexBuffer)], 3u);
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDevicePools, DescriptionsGiveSizeFormatUsagePoolAndLevels) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    Ref<IndexBuffer> indices;
    Ref<CubeTexture> cube;
    Ref<VolumeTexture> volume;
    ASSERT_EQ(device->CreateIndexBuffer(36, kUsageDynamic, Format::kIndex16, Pool::kDefault, indices.Out()),
              Result::kOk);
    ASSERT_EQ(device->CreateCubeTexture(64, 0, kUsageRenderTarget, Format::kA16B16G16R16F, Pool::kDefault, cube.Out()),
              Result::kOk);
    // The longest side sets the chain: 16, 8, 4, 2, 1 makes five levels, although the depth of 4
    // reaches 1 sooner.
    ASSERT_EQ(device->CreateVolumeTexture(16, 8, 4, 0, 0, Format::kL8, Pool::kManaged, volume.Out()), Result::kOk);
    const BufferDesc buffer = indices->GetDesc();
    EXPECT_EQ(buffer.size, 36u);
    EXPECT_EQ(buffer.format, Format::kIndex16);
    EXPECT_EQ(buffer.usage, kUsageDynamic);
    EXPECT_EQ(buffer.pool, Pool::kDefault);
    const TextureDesc cubeDesc = cube->GetDesc();
    EXPECT_EQ(cubeDesc.levels, 7u);  // levels 0 asks for the full chain
    EXPECT_EQ(cubeDesc.format, Format::kA16B16G16R16F);
    const TextureDesc volumeDesc = volume->GetDesc();
    EXPECT_EQ(volumeDesc.levels, 5u);
    EXPECT_EQ(volumeDesc.depth, 4u);
    // Render targets are counted as targets: kind, pool and bytes of all six faces.
    EXPECT_EQ(device->Live(ResourceKind::kCubeTexture, Pool::kDefault).bytes,
              6 * (64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1) * 8u);
    Ref<Surface> face;
    // Level 1 of a cube with sides of 64 is 32 wide. The surface takes its usage from the texture
    // it belongs to.
    ASSERT_EQ(cube->GetCubeMapSurface(CubeFace::kNegativeZ, 1, face.Out()), Result::kOk);
    const SurfaceDesc faceDesc = face->GetDesc();
    EXPECT_EQ(faceDesc.width, 32u);
    EXPECT_EQ(faceDesc.usage, kUsageRenderTarget);
    EXPECT_EQ(face->Container(), cube.Get());
    EXPECT_EQ(cube->RefCount(), 2);  // a level surface shares its texture's count
    face.Reset();
    cube.Reset();
    indices.Reset();
    volume.Reset();
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDevicePools, ResetKeepsManagedContentsAndRefusesWhileDefaultObjectsLive) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice(16, 16);
    Ref<VertexBuffer> managed;
    Ref<VertexBuffer> dynamic;
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, Pool::kManaged, managed.Out(), "kept"), Result::kOk);
    // Default-pool memory does not survive a reset, so this buffer is what stands in the way of
    // the first attempt.
    ASSERT_EQ(device->CreateVertexBuffer(16, kUsageDynamic, Pool::kDefault, dynamic.Out(), "particle ring"),
              Result::kOk);
    void* data = nullptr;
    ASSERT_EQ(managed->Lock(0, 0, 0, &data), Result::kOk);
    std::memset(data, 0x5A, 16);
    managed->Unlock();

    PresentParams params = device->Params();
    // Both sides change, to different values, so the later checks can tell the new back buffer
    // from the old 16 by 16 one.
    params.backBufferWidth = 32;
    params.backBufferHeight = 8;
    {
        // A survivor makes the reset fail and is named.
        Yx::test::TraceCapture capture;
        Yx::test::AssertCapture asserts;
        // A second survivor, held only within this block. Its reference ends with the block, which
        // the successful reset further down depends on.
        Ref<Surface> backBuffer;
        ASSERT_EQ(device->GetBackBuffer(backBuffer.Out()), Result::kOk);
        EXPECT_EQ(device->Reset(params), Result::kInvalidCall);
        EXPECT_TRUE(capture.Contains("particle ring"));
        EXPECT_TRUE(capture.Contains("BackBuffer"));  // a reference the caller still holds
        EXPECT_FALSE(capture.Contains("kept"));
        // The refusal counts once for the call, not once per object, though two objects are named
        // in the report.
        EXPECT_EQ(device->CurrentFrameCounters().Rule(RuleId::kResetSurvivors), 1u);
        EXPECT_EQ(asserts.Count(), 1);
    }
    dynamic.Reset();
    ASSERT_EQ(device->Reset(params), Result::kOk);

    ASSERT_EQ(managed->Lock(0, 0, kLockReadOnly, &data), Result::kOk);
    // The last of the 16 bytes written before the reset is still there, so the managed buffer was
    // kept to its end.
    EXPECT_EQ(static_cast<uint8_t*>(data)[15], 0x5A);
    managed->Unlock();
    // A default-pool object made again starts empty; the back buffer has the new size.
    ASSERT_EQ(device->CreateVertexBuffer(16, kUsageDynamic, Pool::kDefault, dynamic.Out()), Result::kOk);
    ASSERT_EQ(dynamic->Lock(0, 0, kLockReadOnly, &data), Result::kOk);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0);
    dynamic->Unlock();
    // The reset bound a new back buffer as target 0 and set the viewport to its size, without any
    // call from the test.
    const SurfaceDesc back = device->State().targets[0]->GetDesc();
    EXPECT_EQ(back.width, 32u);
    EXPECT_EQ(back.height, 8u);
    EXPECT_EQ(device->State().viewport.width, 32u);
    // The refused attempt is not among the resets, and the successful one did not start a new
    // frame.
    EXPECT_EQ(device->CurrentFrameCounters().resets, 1u);
    managed.Reset();
    dynamic.Reset();
    test::DestroyExpectingNoLeaks(device);
}

TEST(ValidatingDevicePools, SystemMemoryObjectsAreNeverBound) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    Ref<VertexBuffer> vertices;
    Ref<IndexBuffer> indices;
    Ref<Texture> texture;
    device->CreateVertexBuffer(64, 0, Pool::kSystemMem, vertices.Out());
    device->CreateIndexBuffer(64, 0, Format::kIndex16, Pool::kSystemMem, indices.Out());
    device->CreateTexture(4, 4, 1, 0, Format::kA8R8G8B8, Pool::kSystemMem, texture.Out());
    // Starts after the three creations, so the final count of asserts holds only refusals.
    Yx::test::TraceCapture quiet;
    Yx::test::AssertCapture asserts;
    EXPECT_EQ(device->SetStreamSource(0, vertices.Get(), 0, 16), Result::kInvalidCall);
    EXPECT_EQ(device->SetIndices(indices.Get()), Result::kInvalidCall);
    EXPECT_EQ(device->SetTexture(257, texture.Get()), Result::kInvalidCall);
    EXPECT_EQ(device->CurrentFrameCounters().Rule(RuleId::kBindSystemMemory), 3u);
    // A refused binding leaves the slot as it was, which is empty here.
    EXPECT_EQ(device->State().streams[0].buffer, nullptr);
    // Nor made as targets.
    Ref<Texture> target;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kSystemMem, target.Out()),
              Result::kInvalidCall);
    // Three refused bindings and one refused creation.
    EXPECT_EQ(asserts.Count(), 4);
}

TEST(ValidatingDevicePools, LeakReportNamesWhatIsLeftAliveAndOrphansOutliveTheDevice) {
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice();
    // A plain pointer on purpose of the test: this reference has to outlive the device and be
    // released by hand at the end.
    Texture* leaked = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::kL8, Pool::kManaged, &leaked, "Common/Grid.dds"), Result::kOk);
    Ref<VertexBuffer> released;
    device->CreateVertexBuffer(32, 0, Pool::kManaged, released.Out(), "released");
    released.Reset();
    // The second buffer has gone already, so only the texture counts and only it may be named in
    // the report.
    EXPECT_EQ(device->LiveResourceCount(), 1u);
    {
        Yx::test::TraceCapture capture;
        device.reset();
        ASSERT_EQ(capture.ErrorCount(), 2);  // the heading and one object
        // One level of 4 by 4 texels at one byte each makes the 16 bytes.
        EXPECT_TRUE(capture.Contains("Texture 'Common/Grid.dds' 4x4x1 1 levels L8 MANAGED 16 bytes tag Texture"));
        EXPECT_FALSE(capture.Contains("released"));
    }
    {
        // An orphan only answers its count: calls are refused, as the programming errors they are.
        Yx::test::AssertCapture asserts;
        LockedRect rect;
        EXPECT_EQ(leaked->LockRect(0, 0, &rect), Result::kInvalidCall);
        EXPECT_EQ(asserts.Count(), 1);
    }
    // With its device gone, the orphan depends on this last release to free its memory.
    leaked->Release();  // and frees itself

    std::unique_ptr<ValidatingDevice> tidy = test::MakeDevice();
    Yx::test::TraceCapture capture;
    // A device with nothing left alive reports nothing, not even the heading.
    tidy.reset();
    EXPECT_EQ(capture.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx::gfx
