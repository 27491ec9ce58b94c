// The objects a graphics device makes: buffers, declarations, textures,
// surfaces and shaders. Each carries an intrusive reference count; creation
// hands out the first reference.
//
// Ownership: whoever holds a reference releases it; the object goes when
// the last one does. Threading: AddRef, Release, RefCount and the
// descriptions may be called from any thread. The last release destroys the
// object on the device's owner thread; dropped on any other thread, the
// object waits for the owner's next device call. Locks are device calls:
// only the owner may make them.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

class Surface;

class Resource {
public:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Both answer the count after the change. A surface that is a level of
    // a texture shares its texture's count.
    int32_t AddRef();
    int32_t Release();
    int32_t RefCount() const;

    ResourceKind Kind() const { return m_kind; }
    // The device that made the object (an opaque identity: a device checks
    // that what it is given is its own).
    const void* Creator() const { return m_creator; }

protected:
    // refTarget: the object whose count this one shares (a surface's
    // texture), or null for a count of its own.
    Resource(ResourceKind kind, const void* creator, Resource* refTarget = nullptr);
    virtual ~Resource();
    // Runs once, on the releasing thread, when the last reference goes.
    virtual void OnLastRelease() = 0;

private:
    std::atomic<int32_t> m_refs{1};
    Resource* m_refTarget;
    const void* m_creator;
    ResourceKind m_kind;
};

class Buffer : public Resource {
public:
    virtual BufferDesc GetDesc() const = 0;
    // Locks bytes [offset, offset + size) (size 0: to the end) with kLock*
    // bits and answers their address in data.
    virtual Result Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data) = 0;
    virtual Result Unlock() = 0;

protected:
    using Resource::Resource;
};

class VertexBuffer : public Buffer {
protected:
    using Buffer::Buffer;
};

class IndexBuffer : public Buffer {
protected:
    using Buffer::Buffer;
};

// The vertex layout of one draw: elements over up to kMaxStreams streams,
// with each used stream's vertex stride.
class VertexDeclaration : public Resource {
public:
    virtual uint32_t ElementCount() const = 0;
    virtual const VertexElement* Elements() const = 0;
    // One past the highest stream an element uses.
    virtual uint32_t StreamCount() const = 0;
    virtual uint32_t StreamStride(uint32_t stream) const = 0;

protected:
    using Resource::Resource;
};

class BaseTexture : public Resource {
public:
    virtual TextureDesc GetDesc() const = 0;

protected:
    using Resource::Resource;
};

class Texture : public BaseTexture {
public:
    virtual Result LockRect(uint32_t level, uint32_t flags, LockedRect* out) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
    // The level as a surface, with a reference added.
    virtual Result GetSurfaceLevel(uint32_t level, Surface** out) = 0;

protected:
    using BaseTexture::BaseTexture;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result LockRect(CubeFace face, uint32_t level, uint32_t flags, LockedRect* out) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out) = 0;

protected:
    using BaseTexture::BaseTexture;
};

class VolumeTexture : public BaseTexture {
public:
    virtual Result LockBox(uint32_t level, uint32_t flags, LockedBox* out) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;

protected:
    using BaseTexture::BaseTexture;
};

// A 2D image: the back buffer, a depth-stencil surface, or one level (and
// face) of a texture.
class Surface : public Resource {
public:
    virtual SurfaceDesc GetDesc() const = 0;
    virtual Result LockRect(uint32_t flags, LockedRect* out) = 0;
    virtual Result UnlockRect() = 0;
    // The texture this surface is a level of (no reference added), or null.
    virtual BaseTexture* Container() const = 0;

protected:
    using Resource::Resource;
};

class Shader : public Resource {
public:
    ShaderStage Stage() const {
        return Kind() == ResourceKind::kVertexShader ? ShaderStage::kVertex : ShaderStage::kPixel;
    }

protected:
    using Resource::Resource;
};

}  // namespace Yx::gfx
