// Texture resources for the user interface's tests: while a
// ScopedTestTextures lives, the texture type is built by a manager that
// makes a record of the size its bytes name ("<width> <height>"), on the
// test's thread; FlashTexturesFixture is the Flash fixture with them.
#pragma once
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "core/memory.h"
#include "platform/os/os_thread.h"
#include "render/device/texture.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "ui/flash/flash_fixture.h"

namespace Yx::test {

class TestTextureManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    void DestroyObject(const Rs_Descriptor&, void* instance) override {
        Texture::Destroy(static_cast<Texture*>(instance));
        ++destroyed;
    }
    void* ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File* data,
                            RsFile*) override {
        char text[32] = {};
        unsigned width = 0, height = 0;
        if (data == nullptr || data->ReadNow(text, sizeof text - 1) <= 0 ||
            std::sscanf(text, "%u %u", &width, &height) != 2)
            return nullptr;
        auto* texture = new (Memory::New(sizeof(Texture), kMEMTAG_Texture)) Texture;
        texture->width = uint16_t(width);
        texture->height = uint16_t(height);
        texture->internal = TextureInternal::Create(size_t(width) * 4, height, kMEMTAG_Texture);
        return texture;
    }
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
    // The type reads into buffers of its manager.
    void FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) override {
        if (void* data = Memory::New(size_t(unpackedSize) + 1, kMEMTAG_Texture))
            out.PushBack(RsBuffer{data, unpackedSize});
    }
    void ReleaseBuffers(Array<RsBuffer>& buffers) override {
        for (RsBuffer& buffer : buffers) {
            Memory::Free(buffer.data);
            buffer.data = nullptr;
        }
    }

    int destroyed = 0;
};

// The bytes of a texture entry of width x height.
inline std::string TextureBytes(unsigned width, unsigned height) {
    return std::to_string(width) + " " + std::to_string(height);
}

class ScopedTestTextures {
public:
    ScopedTestTextures() : m_previous(Texture::StaticRsDescriptor().manager) {
        Rs_Descriptor& descriptor = Texture::StaticRsDescriptor();
        descriptor.manager = &manager;
        Rs_InstanceMgr::Get()->BindDescriptorThread(descriptor, int32_t(OsCurrentThreadId()), 0, nullptr);
    }
    ~ScopedTestTextures() {
        Rs_Descriptor& descriptor = Texture::StaticRsDescriptor();
        descriptor.manager = m_previous;
        descriptor.boundThread[0] = descriptor.boundThread[1] = -1;
    }
    ScopedTestTextures(const ScopedTestTextures&) = delete;
    ScopedTestTextures& operator=(const ScopedTestTextures&) = delete;

    TestTextureManager manager;

private:
    RsManager* m_previous;
};

// The texture manager is swapped in after the resource system starts and
// put back after it stops, so that every texture it built is freed by it.
class FlashTexturesFixture : public FlashFixture {
protected:
    void SetUp() override {
        FlashFixture::SetUp();
        textures.emplace();
    }
    void TearDown() override {
        FlashFixture::TearDown();
        textures.reset();
    }

    std::optional<ScopedTestTextures> textures;
};

}  // namespace Yx::test
