#include "render/device/texture_registry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/flash/playback_renderer.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/os/os_thread.h"
#include "render/device/kit_texture.h"
#include "render/device/texture.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Finds texture from the end of list; -1 when absent.
int32_t FindFromEnd(const Array<Texture*>& list, const Texture* texture) {
    for (uint32_t i = list.Count(); i-- > 0;)
        if (list[i] == texture)
            return int32_t(i);
    return -1;
}

// The records the texture rows of the resource system hold, sorted; empty
// without a resource system.
std::vector<const Texture*> RowHeldTextures() {
    std::vector<const Texture*> held;
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->ForEachInstance(
            &Texture::StaticRsDescriptor(),
            [](const Rs_Descriptor*, void* instance, RsFile*, uint32_t, void* user) {
                if (instance != nullptr)
                    static_cast<std::vector<const Texture*>*>(user)->push_back(static_cast<const Texture*>(instance));
            },
            false, &held);
    std::sort(held.begin(), held.end());
    return held;
}

}  // namespace

TextureRegistry::TextureRegistry() : m_all(kMEMTAG_Texture), m_queueA(kMEMTAG_Texture), m_queueB(kMEMTAG_Texture) {
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get()) {
        resources->BindDescriptorThread(Texture::StaticRsDescriptor(), int32_t(OsCurrentThreadId()), 0, nullptr);
        m_boundType = true;
    }
}

TextureRegistry::~TextureRegistry() {
    Array<Texture*> records(kMEMTAG_Texture);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Array<Texture*>* list : {&m_all, &m_queueA, &m_queueB}) {
            records.Append(list->Data(), list->Count());
            list->Clear();
        }
    }
    // A record a resource row still holds outlives the registry as an empty
    // placeholder, which the row destroys when it goes (the texture
    // manager's DestroyObject): the graphics manager may go before the
    // resource system or after it.
    const std::vector<const Texture*> held = RowHeldTextures();
    for (Texture* texture : records) {
        if (std::binary_search(held.begin(), held.end(), texture)) {
            texture->Release();
            texture->flags = kTexturePlaceholder;
        } else {
            Texture::Destroy(texture);
        }
    }
    // The binding goes with the registry unless another thread took it since.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (m_boundType && resources != nullptr && Texture::StaticRsDescriptor().IsBoundThread())
        resources->BindDescriptorThread(Texture::StaticRsDescriptor(), -1, -1, nullptr);
}

void TextureRegistry::Add(Texture* texture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_all.PushBack(texture);
}

bool TextureRegistry::Remove(Texture* texture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t at = FindFromEnd(m_all, texture);
    if (at < 0)
        return false;
    m_all.RemoveAt(uint32_t(at));
    return true;
}

bool TextureRegistry::Contains(const Texture* texture) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindFromEnd(m_all, texture) >= 0;
}

uint32_t TextureRegistry::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_all.Count();
}

void TextureRegistry::CopyAll(Array<Texture*>& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_all;
}

uint32_t TextureRegistry::PendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queueA.Count() + m_queueB.Count();
}

void TextureRegistry::Enqueue(Texture* texture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queueA.PushBack(texture);
}

void TextureRegistry::Release(Texture*& holder, bool immediate) {
    Texture* record = holder;
    if (record == nullptr)
        return;
    if (record->IsPlaceholder()) {
        if (immediate) {
            Texture::Destroy(record);
            holder = nullptr;
        }
        return;
    }
    Remove(record);
    record->UnbindEverywhere();
    if (immediate) {
        Enqueue(record);
        holder = nullptr;
        return;
    }
    Texture* carrier = Texture::Create(Memory::BlockTag(record));
    if (carrier == nullptr) {
        // No record to carry the device objects to the queue: they go now.
        record->Release();
        record->flags = kTexturePlaceholder;
        return;
    }
    carrier->flags = kTexturePlaceholder;
    Swap(*record, *carrier);
    Enqueue(carrier);
}

uint32_t TextureRegistry::FlushReleases() {
    Array<Texture*> doomed(kMEMTAG_Texture);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        doomed = std::move(m_queueB);
        m_queueB = std::move(m_queueA);
        m_queueA = Array<Texture*>(kMEMTAG_Texture);
        m_queueB.SetTag(kMEMTAG_Texture);
    }
    for (Texture* texture : doomed)
        Texture::Destroy(texture);
    return doomed.Count();
}

void TextureRegistry::Swap(Texture& a, Texture& b) {
    const bool aWasPlaceholder = a.IsPlaceholder();
    const bool bWasPlaceholder = b.IsPlaceholder();
    Texture::Swap(a, b);
    if (aWasPlaceholder == bWasPlaceholder)
        return;
    Texture* formerHolder = aWasPlaceholder ? &b : &a;
    Texture* newHolder = aWasPlaceholder ? &a : &b;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t at = FindFromEnd(m_all, formerHolder);
    if (at >= 0)
        m_all[uint32_t(at)] = newHolder;
}

void TextureRegistry::ReleaseDefaultPoolTextures() {
    // Records waiting in the queues are never restored, but their objects
    // must be gone before the reset as well.
    Array<Texture*> records(kMEMTAG_Texture);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records.Append(m_queueB.Data(), m_queueB.Count());
        records.Append(m_queueA.Data(), m_queueA.Count());
        records.Append(m_all.Data(), m_all.Count());
    }
    for (uint32_t i = records.Count(); i-- > 0;) {
        Texture* texture = records[i];
        if (texture->IsDefaultPool() && texture->internal != nullptr) {
            // The kit stops drawing from the object; the link stays, and the
            // kit's renderer binds it again when told of the reset.
            if (texture->kitTexture != nullptr)
                texture->kitTexture->ReleaseDevice();
            delete texture->internal;
            texture->internal = nullptr;
        }
    }
}

void TextureRegistry::RestoreDefaultPoolTextures(gfx::Device& device) {
    Array<Texture*> records(kMEMTAG_Texture);
    CopyAll(records);
    Array<Texture*> restored(kMEMTAG_Texture);
    for (Texture* texture : records) {
        if (!texture->IsDefaultPool() || (texture->flags & kTextureOwnerRecreates))
            continue;
        if (texture->internal == nullptr)
            texture->CreateDeviceObjects(device);
        restored.PushBack(texture);
    }
    for (Texture* texture : restored) {
        flashkit::PlaybackTexture* shown = texture->kitTexture;
        if (shown == nullptr || texture->internal == nullptr)
            continue;
        // Held during the call: re-initialising may drop the kit's other
        // references.
        shown->AddRef();
        shown->InitFromDevice(KitDeviceTexture(*texture), texture->width, texture->height,
                              reinterpret_cast<uintptr_t>(texture));
        shown->Release();
    }
}

}  // namespace Yx
