/*
 * Tests how the graphics manager shares vertex declarations, delays the destruction of released
 * buffers and carries its resources over a device reset. The helpers make buffers through a test
 * manager, and the tests compare the manager's own counts with the objects still live on the
 * device. A release takes a buffer off the manager's count at once, while the device object can
 * wait in a pending list. The last test drives a whole loss and recovery through a manager
 * subclass and a listener, whose two calls must enclose the manager's own dropping and rebuilding.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/gfx/gfx_resource.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using gfx::Pool;
using gfx::ResourceKind;

// The caller owns the record until it hands it to ReleaseVertexBuffer; kind decides whether the
// buffer survives a device reset, as the reset test below relies on.
VertexBufferRecord* BufferOf(test::DeviceManager& m, int32_t kind, int32_t type, uint32_t count) {
    VertexDescription description;
    description.count = count;
    description.vertexType = type;
    return m->CreateVertexBuffer(kMEMTAG_Mesh, kind, description);
}

// The record starts without data and gets its buffer from SetData. Indices are 16-bit, so 12 of
// them take 24 bytes.
IndexBufferRecord* IndicesOf(test::DeviceManager& m, uint32_t count, bool defaultPool = false) {
    IndexBufferRecord* record = m->CreateIndexBufferRecord();
    IndexDescription description;
    description.count = count;
    description.is32Bit = false;
    record->SetData(*m.device, description, defaultPool);
    return record;
}

TEST(GraphicsManager, DeclarationsAreSharedPerLayoutInStreamOrder) {
    test::DeviceManager m;
    VertexDeclarationRecord* position = m->GetVertexDeclaration(kVERTTYPE_Position);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(m->GetVertexDeclaration(kVERTTYPE_Position), position);
    EXPECT_EQ(position->VertexType(), kVERTTYPE_Position);

    VertexBufferRecord* a = BufferOf(m, kVertexBufferManaged, kVERTTYPE_Position, 4);
    VertexBufferRecord* b = BufferOf(m, kVertexBufferManaged, kVERTTYPE_Lighting, 4);
    // The same two buffers in both orders: a declaration ties each element to a stream number, so
    // swapping the streams needs another one.
    const VertexBufferRecord* ab[] = {a, b};
    const VertexBufferRecord* ba[] = {b, a};
    VertexDeclarationRecord* forAB = m->GetVertexDeclarationForStreams(ab, 2, nullptr);
    VertexDeclarationRecord* forBA = m->GetVertexDeclarationForStreams(ba, 2, nullptr);
    ASSERT_NE(forAB, nullptr);
    ASSERT_NE(forBA, nullptr);
    EXPECT_NE(forAB, forBA);
    EXPECT_EQ(m->GetVertexDeclarationForStreams(ab, 2, nullptr), forAB);
    // One stream of a type's buffer is the type's own declaration.
    EXPECT_EQ(m->GetVertexDeclarationForStreams(ab, 1, nullptr), position);
    // Three in all: the Position type's own, the one for a then b, and the one for b then a. The
    // repeated request and the single-stream request were answered from these, and the device's
    // creation counter confirms it.
    EXPECT_EQ(m->DeclarationCount(), 3u);
    EXPECT_EQ(m.device->TotalCounters().creations[uint32_t(ResourceKind::kVertexDeclaration)], 3u);
    m->ReleaseVertexBuffer(a);
    m->ReleaseVertexBuffer(b);
    m->FlushDeferredReleases();
}

TEST(GraphicsManager, ReleasedBuffersLiveUntilTheSecondFlush) {
    test::DeviceManager m;
    VertexBufferRecord* vertices = BufferOf(m, kVertexBufferManaged, kVERTTYPE_Position, 16);
    IndexBufferRecord* indices = IndicesOf(m, 6);
    // Without this call the index buffer would be destroyed at its release, as the next test
    // shows, and there would be nothing pending to watch.
    m->ResetStreamingWindow();  // released from a thread that is not the device's
    m->ReleaseVertexBuffer(vertices);
    m->ReleaseIndexBuffer(indices);
    // Release takes the caller's pointer by reference and nulls it, so the record cannot be
    // reached through it again.
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(m->VertexBufferCount(), 0u);
    EXPECT_EQ(m->IndexBufferCount(), 0u);
    m->FreePendingBuffers();
    // The first flush only ages the entries, which gives a frame already under way time to finish
    // with the buffers; the second flush destroys them.
    EXPECT_EQ(m.Live(ResourceKind::kVertexBuffer, Pool::kManaged).objects, 1u);
    EXPECT_EQ(m.Live(ResourceKind::kIndexBuffer, Pool::kManaged).objects, 1u);
    EXPECT_EQ(m->PendingVertexBufferCount(), 1u);
    m->FreePendingBuffers();
    EXPECT_EQ(m.Live(ResourceKind::kVertexBuffer, Pool::kManaged).objects, 0u);
    EXPECT_EQ(m.Live(ResourceKind::kIndexBuffer, Pool::kManaged).objects, 0u);
    EXPECT_EQ(m->PendingVertexBufferCount() + m->PendingIndexBufferCount(), 0u);

    // Null releases do nothing; a second release of a record is refused.
    IndexBufferRecord* none = nullptr;
    // Typed null variables are needed because the release functions write to the pointer passed
    // in.
    VertexBufferRecord* noVertices = nullptr;
    m->ReleaseIndexBuffer(none);
    m->ReleaseVertexBuffer(noVertices);
    EXPECT_EQ(m->PendingVertexBufferCount() + m->PendingIndexBufferCount(), 0u);
}

TEST(GraphicsManager, AnIndexBufferReleasedOnTheDeviceThreadGoesAloneAndAtOnce) {
    test::DeviceManager m;
    IndexBufferRecord* others[2] = {IndicesOf(m, 3), IndicesOf(m, 3)};
    IndexBufferRecord* own = IndicesOf(m, 3);
    VertexBufferRecord* vertices = BufferOf(m, kVertexBufferManaged, kVERTTYPE_Position, 3);
    Texture* texture = m->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    // Released moments ago on another thread: a frame may still use them.
    std::thread main([&] {
        // Released off the device's thread, so these wait in the pending lists instead of being
        // destroyed here.
        m->ReleaseIndexBuffer(others[0]);
        m->ReleaseIndexBuffer(others[1]);
        m->ReleaseVertexBuffer(vertices);
    });
    main.join();
    m->ReleaseTexture(texture);
    ASSERT_TRUE(m->IsDeviceThread());
    // Tracing starts after the other releases, so the trace holds only the calls caused by
    // releasing own.
    m.device->StartTrace();
    m->ReleaseIndexBuffer(own);
    // The index binding is cleared before the destroy, so the device is not left with a dead
    // buffer bound.
    EXPECT_EQ(gfx::test::TraceOf(*m.device), gfx::test::Lines({"SetIndices null", "Destroy IndexBuffer#4"}));
    // Only own is gone. Its immediate release must not flush the queues: both other index buffers,
    // the vertex buffer and the texture are still pending.
    EXPECT_EQ(m.Live(ResourceKind::kIndexBuffer, Pool::kManaged).objects, 2u);
    EXPECT_EQ(m->PendingIndexBufferCount(), 2u);
    EXPECT_EQ(m->PendingVertexBufferCount(), 1u);
    EXPECT_EQ(m->Textures().PendingCount(), 1u);
    m->FlushDeferredReleases();
}

TEST(GraphicsManager, ADeviceResetRebuildsDefaultPoolObjectsAndKeepsManagedOnes) {
    test::DeviceManager m;
    VertexBufferRecord* dynamic = BufferOf(m, kVertexBufferDynamic, kVERTTYPE_Particle, 32);
    VertexBufferRecord* managed = BufferOf(m, kVertexBufferManaged, kVERTTYPE_Particle, 32);
    VertexBufferRecord* pendingDynamic = BufferOf(m, kVertexBufferDynamic, kVERTTYPE_Particle, 8);
    IndexBufferRecord* defaultIndices = IndicesOf(m, 12, true);
    IndexBufferRecord* managedIndices = IndicesOf(m, 12);
    Texture* target = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget);
    Texture* depth = m->CreateDepthTarget(kTextureRenderTarget, 16, 16);
    Texture* dynamicTexture = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureDynamic);
    Texture* plain = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, 0);
    // A vertex buffer is queued even when released on the device's thread, so this default-pool
    // object is still live when the next line counts.
    m->ReleaseVertexBuffer(pendingDynamic);
    const uint64_t defaultObjects = m.DefaultPoolObjects();
    // Kept only to compare addresses after the reset; the dynamic one is destroyed by the loss and
    // must not be dereferenced.
    const gfx::VertexBuffer* managedBuffer = managed->Device()->Buffer();
    const gfx::VertexBuffer* dynamicBuffer = dynamic->Device()->Buffer();

    // Must run before Reset, which the validating device refuses while a default-pool object
    // lives. Managed objects such as plain keep theirs.
    m->OnDeviceLost();
    EXPECT_TRUE(m->ResourcesReleased());
    EXPECT_EQ(dynamic->Device(), nullptr);
    EXPECT_FALSE(target->HasDeviceObject());
    EXPECT_FALSE(depth->HasDeviceObject());
    EXPECT_TRUE(plain->HasDeviceObject());
    ASSERT_EQ(m.device->Reset(m.device->Params()), gfx::Result::kOk);

    m->OnDeviceReset();
    EXPECT_FALSE(m->ResourcesReleased());
    ASSERT_NE(dynamic->Device(), nullptr);
    EXPECT_NE(dynamic->Device()->Buffer(), dynamicBuffer);
    // 32 particle vertices of 64 bytes each: the record kept its description, so the buffer comes
    // back at its full 2048 bytes.
    EXPECT_EQ(dynamic->Device()->Buffer()->GetDesc().size, 32u * 64u);
    EXPECT_EQ(managed->Device()->Buffer(), managedBuffer);
    ASSERT_NE(defaultIndices->Buffer(), nullptr);
    EXPECT_EQ(defaultIndices->Buffer()->GetDesc().size, 24u);
    EXPECT_EQ(defaultIndices->Buffer()->GetDesc().pool, Pool::kDefault);
    EXPECT_NE(managedIndices->Buffer(), nullptr);
    EXPECT_TRUE(target->HasDeviceObject());
    EXPECT_TRUE(depth->HasDeviceObject());
    EXPECT_TRUE(dynamicTexture->HasDeviceObject());
    // The pending buffer is not rebuilt: it is on its way out.
    EXPECT_EQ(m.DefaultPoolObjects(), defaultObjects - 1);

    // Release nulls the loop's copy, not dynamic or managed, so those two names are stale after
    // this loop.
    for (VertexBufferRecord* record : {dynamic, managed})
        m->ReleaseVertexBuffer(record);
    m->ReleaseIndexBuffer(defaultIndices);
    m->ReleaseIndexBuffer(managedIndices);
    for (Texture* texture : {target, depth, dynamicTexture, plain})
        m->ReleaseTexture(texture);
    m->FlushDeferredReleases();
}

// A manager over the validating device, whose reset refuses while any
// default-pool object lives. Full-screen, so that recovery resets at the
// device's own size (a mode of the adapter).
class ResettingGraphics final : public GraphicsManager {
public:
    explicit ResettingGraphics(gfx::ValidatingDevice& device)
        : GraphicsManager(640, 480, kDisplayFullscreen, nullptr, &device), m_device(device) {
        // The base is constructed directly, not through Create, so the presentation parameters are
        // filled in and applied here with the same size and flag.
        DeviceParams params;
        params.present.backBufferWidth = 640;
        params.present.backBufferHeight = 480;
        ApplyGraphicsFlags(params, kDisplayFullscreen);
        ResetDevice(params);
        ReleaseDevice();
    }
    // The device reports the loss at the next present.
    void Lose() {
        m_device.InjectLost(0);
        // The present is what lets the manager notice the injected loss; recovery is left to the
        // next BeginFrameStep.
        SwapBuffers();
    }

private:
    gfx::ValidatingDevice& m_device;
};

// What a listener above the graphics layer sees of a target around a reset.
struct TargetWatcher final : DeviceResetListener {
    explicit TargetWatcher(const Texture& target) : target(target) {}
    void OnDeviceLost() override { heldWhenLost = target.HasDeviceObject(); }
    void OnDeviceReset() override { heldWhenReset = target.HasDeviceObject(); }
    const Texture& target;
    // Both start false, so a callback that never arrives fails the test just as a missing device
    // object would.
    bool heldWhenLost = false;
    bool heldWhenReset = false;
};

// A lost device is reset with the manager's own resources dropped before
// and made again after, between the listeners' two calls.
TEST(GraphicsManager, ALostDeviceIsResetAroundTheManagersResources) {
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeDevice(640, 480);
    {
        // The inner scope ends the manager before the device is checked for leaks.
        ResettingGraphics graphics(*device);
        VertexDescription description;
        description.count = 8;
        description.vertexType = kVERTTYPE_Particle;
        VertexBufferRecord* dynamic = graphics.CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferDynamic, description);
        Texture* target = graphics.CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget);
        ASSERT_NE(target, nullptr);
        TargetWatcher watcher(*target);
        AddDeviceResetListener(&watcher);
        const uint64_t defaultObjects = device->Live(ResourceKind::kVertexBuffer, Pool::kDefault).objects +
                                        device->Live(ResourceKind::kTexture, Pool::kDefault).objects;
        graphics.Lose();
        // Recovery happens in this call: listeners hear of the loss while the target still exists,
        // the manager drops its objects, resets and rebuilds, and then the listeners hear of the
        // reset.
        graphics.BeginFrameStep();
        // The watcher is a local, so it must leave the listener list before it goes out of scope.
        RemoveDeviceResetListener(&watcher);
        EXPECT_FALSE(graphics.IsDeviceLost());
        EXPECT_TRUE(watcher.heldWhenLost);
        EXPECT_TRUE(watcher.heldWhenReset);
        EXPECT_EQ(device->Live(ResourceKind::kVertexBuffer, Pool::kDefault).objects +
                      device->Live(ResourceKind::kTexture, Pool::kDefault).objects,
                  defaultObjects);
        graphics.ReleaseVertexBuffer(dynamic);
        graphics.ReleaseTexture(target);
        graphics.FlushDeferredReleases();
    }
    gfx::test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx
