// The graphics manager's vertex and index buffers, their release lists, the
// shared vertex declarations, and the buffer side of a device reset.
#include <utility>

#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/graphics_manager_lists.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/render_pool.h"
#include "render/device/shader_binding.h"
#include "render/device/texture_registry.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"

namespace Yx {

namespace {

// Moves the older list out (to be destroyed), the newer into its place.
template <typename Record>
Array<Record*> RotateReleases(Array<Record*>& older, Array<Record*>& newer) {
    // The caller holds the lists' mutex here and destroys the returned records after dropping it.
    // A record sits through one rotation before it goes: if A is released before flush 1 and B
    // between flushes 1 and 2, flush 1 returns neither, flush 2 returns A and flush 3 returns B.
    Array<Record*> doomed = std::move(older);
    older = std::move(newer);
    // A fresh array leaves the newer list empty and tagged, whatever state the move left it in.
    newer = Array<Record*>(kMEMTAG_Mesh);
    older.SetTag(kMEMTAG_Mesh);
    return doomed;
}

}  // namespace

// The record is listed while still empty, so the counts and the device-lost pass see it from here
// on. Its pointer goes to the caller, but the manager does the deleting: the caller hands it back
// through ReleaseVertexBuffer.
VertexBufferRecord* GraphicsManager::CreateBufferRecord(uint32_t tag) {
    VertexBufferRecord* record = new VertexBufferRecord(tag);
    if (record == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    m_buffers->vertexBuffers.PushBack(record);
    return record;
}

// A non-null result promises a listed record, not a device buffer. Without a device the record
// still comes back, must still be released, and only the log tells of the lack.
VertexBufferRecord* GraphicsManager::CreateVertexBuffer(uint32_t tag, int32_t kind,
                                                        const VertexDescription& description) {
    VertexBufferRecord* record = CreateBufferRecord(tag);
    if (record == nullptr)
        return nullptr;
    if (m_device != nullptr)
        record->Fill(*m_device, description, kind, tag);
    else
        Trace::Printf(TT_Render, TL_Error, "CreateVertexBuffer: no device; the record has no device buffer");
    return record;
}

// Nothing is deleted here. The record moves from the live list to the newer release list, and the
// second FreePendingBuffers call after that deletes it. The caller's pointer is null on return
// whether or not the record was found.
void GraphicsManager::ReleaseVertexBuffer(VertexBufferRecord*& record) {
    if (record == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        // Being in the live list is the test that a release is valid. A second release of the same
        // pointer finds nothing to remove, so the record cannot enter the release lists twice and
        // be deleted twice. Removal and push share one lock, so other threads find the record in
        // one list or the other.
        if (m_buffers->vertexBuffers.Remove(record)) {
            m_buffers->newerVertexReleases.PushBack(record);
            record = nullptr;
            return;
        }
    }
    Trace::Printf(TT_Render, TL_Error, "ReleaseVertexBuffer: the record is not listed (released twice?); ignored");
    record = nullptr;
}

// Lists a record that has no data yet; CreateIndexBuffer fills it once the mutex is dropped.
IndexBufferRecord* GraphicsManager::CreateIndexBufferRecord() {
    IndexBufferRecord* record = new IndexBufferRecord();
    if (record == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    m_buffers->indexBuffers.PushBack(record);
    return record;
}

// Null means that no record was made. A record without a device buffer is still returned and still
// has to be released.
IndexBufferRecord* GraphicsManager::CreateIndexBuffer(const IndexDescription& description) {
    IndexBufferRecord* record = CreateIndexBufferRecord();
    if (record == nullptr)
        return nullptr;
    if (m_device != nullptr)
        record->SetData(*m_device, description);
    else
        Trace::Printf(TT_Render, TL_Error, "CreateIndexBuffer: no device; the record has no device buffer");
    return record;
}

// The record must already be out of the lists, since nothing here removes it. Vertex records are
// simply deleted, but an index record first gives up its holder, which takes the device, so this
// has to run while m_device is still usable.
void GraphicsManager::DestroyIndexRecord(IndexBufferRecord* record) {
    record->ReleaseHolder(m_device);
    delete record;
}

// A release takes one of two ways: on the device thread the record is destroyed before the call
// returns, on another thread it is queued and waits for two FreePendingBuffers calls, as vertex
// records do.
void GraphicsManager::ReleaseIndexBuffer(IndexBufferRecord*& record) {
    if (record == nullptr)
        return;
    // The caller's pointer is cleared up front, so each way out below leaves it null; the local
    // copy carries the record on.
    IndexBufferRecord* released = record;
    record = nullptr;
    bool listed = false;
    const bool now = IsDeviceThread();
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        // Removal and queueing happen under one lock. With two, OnDeviceLost could copy the lists
        // in between and miss a record that still holds a default-pool object.
        listed = m_buffers->indexBuffers.Remove(released);
        if (listed && !now)
            m_buffers->newerIndexReleases.PushBack(released);
    }
    if (!listed) {
        Trace::Printf(TT_Render, TL_Error, "ReleaseIndexBuffer: the record is not listed (released twice?); ignored");
        return;
    }
    // The device thread draws nothing in between: only this record goes,
    // and what others released waits for its own flushes.
    if (now)
        DestroyIndexRecord(released);
}

// Each call destroys what was released before the previous call and ages what was released since.
// Two calls in a row, with no release between them, leave both ages empty.
void GraphicsManager::FreePendingBuffers() {
    Array<VertexBufferRecord*> vertexDoomed(kMEMTAG_Mesh);
    Array<IndexBufferRecord*> indexDoomed(kMEMTAG_Mesh);
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        vertexDoomed = RotateReleases(m_buffers->olderVertexReleases, m_buffers->newerVertexReleases);
        indexDoomed = RotateReleases(m_buffers->olderIndexReleases, m_buffers->newerIndexReleases);
    }
    // The mutex is free again by now. The doomed records are in no list, so the other methods here
    // can no longer reach them, and their destruction holds up no thread that creates or releases
    // buffers.
    for (VertexBufferRecord* record : vertexDoomed)
        delete record;
    for (IndexBufferRecord* record : indexDoomed)
        DestroyIndexRecord(record);
}

// Finds a declaration for the type or makes one. The result is shared and stays listed until
// DestroyResources, so callers must not delete it. Null comes back when the type has no format or
// the declaration cannot be initialised.
VertexDeclarationRecord* GraphicsManager::GetVertexDeclaration(int32_t vertexType) {
    const VertexFormat* format = GetVertexFormat(vertexType);
    if (format == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "GetVertexDeclaration: vertex type %d selects no format", vertexType);
        return nullptr;
    }
    // A declaration with an instance stream would want a second stream bound.
    auto matches = [format](const VertexDeclarationRecord& record) {
        // The element lists are compared, not the type numbers, so two vertex types with equal
        // elements share one declaration. The stream count is tested first, so Stream(0) is read
        // only on a record that has that stream.
        return record.StreamCount() == 1 && record.Instance() == nullptr &&
               VertexElementListsEqual(record.Stream(0).elements, format->elements);
    };
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        for (VertexDeclarationRecord* record : m_buffers->declarations)
            if (matches(*record))
                return record;
    }
    // Made with the mutex dropped, so another thread may list an equal declaration in the
    // meantime.
    VertexDeclarationRecord* made = new VertexDeclarationRecord();
    if (made == nullptr)
        return nullptr;
    if (!made->InitForType(m_device, vertexType)) {
        delete made;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    // The search is repeated under the same lock as the push. If two threads both missed above,
    // the later one finds the earlier one's record, deletes its own and returns the listed one, so
    // the list gains no duplicate.
    for (VertexDeclarationRecord* record : m_buffers->declarations)
        if (matches(*record)) {
            delete made;
            return record;
        }
    m_buffers->declarations.PushBack(made);
    return made;
}

// Works like GetVertexDeclaration and shares its list, but the key is the whole set of streams:
// the buffers, their number and the instance format, compared by the record's own Matches. The
// result belongs to the manager here too.
VertexDeclarationRecord* GraphicsManager::GetVertexDeclarationForStreams(const VertexBufferRecord* const* buffers,
                                                                         uint32_t bufferCount,
                                                                         const VertexFormat* instance) {
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        for (VertexDeclarationRecord* record : m_buffers->declarations)
            if (record->Matches(buffers, bufferCount, instance))
                return record;
    }
    VertexDeclarationRecord* made = new VertexDeclarationRecord();
    if (made == nullptr)
        return nullptr;
    if (!made->InitForStreams(m_device, instance, buffers, bufferCount)) {
        delete made;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    // Without this second look, two threads that both missed above would each list a declaration
    // for the same streams.
    for (VertexDeclarationRecord* record : m_buffers->declarations)
        if (record->Matches(buffers, bufferCount, instance)) {
            delete made;
            return record;
        }
    m_buffers->declarations.PushBack(made);
    return made;
}

// Counts live records only; a released one moves over to PendingVertexBufferCount.
uint32_t GraphicsManager::VertexBufferCount() const {
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return m_buffers->vertexBuffers.Count();
}

uint32_t GraphicsManager::IndexBufferCount() const {
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return m_buffers->indexBuffers.Count();
}

uint32_t GraphicsManager::PendingVertexBufferCount() const {
    // Both ages are read under one lock, so a rotation on another thread cannot make a record
    // count twice or drop out of the sum.
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return m_buffers->newerVertexReleases.Count() + m_buffers->olderVertexReleases.Count();
}

// Index records released on the device thread do not show up here, because they are destroyed
// without being queued.
uint32_t GraphicsManager::PendingIndexBufferCount() const {
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return m_buffers->newerIndexReleases.Count() + m_buffers->olderIndexReleases.Count();
}

uint32_t GraphicsManager::DeclarationCount() const {
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return m_buffers->declarations.Count();
}

// Gives up what would stand in the way of a device reset and so has to run before it;
// OnDeviceReset is the other half of the pair and rebuilds the live objects.
void GraphicsManager::OnDeviceLost() {
    // Textures made in memory without a device have nothing to lose.
    if (m_resourcesReleased || m_device == nullptr)
        return;
    // The flag stays up until OnDeviceReset. A repeated loss report therefore returns above; a
    // second pass would look at m_backBufferTarget after its release and could forget that it has
    // to be wrapped again.
    m_resourcesReleased = true;
    // The back buffer's wrapper holds the device's back buffer, which a
    // reset rebuilds: it goes, and is wrapped again after the reset.
    const bool hadBackBuffer = m_backBufferTarget != nullptr;
    ReleaseBackBufferTarget();
    m_rewrapBackBuffer = hadBackBuffer;
    // Every context's program binding forgets the textures it bound.
    for (RenderContext* context : ListedContexts())
        if (ShaderBinding* binding = context->Binding())
            binding->ResetTextures();
    // The bindings were reset first, so none of them still refers to a texture whose default-pool
    // object goes here.
    m_textures->ReleaseDefaultPoolTextures();
    // Pending records lose their default-pool objects too: a reset needs
    // every one gone, and they are never rebuilt.
    Array<VertexBufferRecord*> vertexRecords(kMEMTAG_Mesh);
    Array<IndexBufferRecord*> indexRecords(kMEMTAG_Mesh);
    {
        // The lists are copied under the mutex and the device work runs without it. The copies
        // hold plain pointers, so no record may be destroyed until the loops below have ended.
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        for (const Array<VertexBufferRecord*>* list :
             {&m_buffers->vertexBuffers, &m_buffers->newerVertexReleases, &m_buffers->olderVertexReleases})
            vertexRecords.Append(list->Data(), list->Count());
        for (const Array<IndexBufferRecord*>* list :
             {&m_buffers->indexBuffers, &m_buffers->newerIndexReleases, &m_buffers->olderIndexReleases})
            indexRecords.Append(list->Data(), list->Count());
    }
    for (VertexBufferRecord* record : vertexRecords)
        record->DropDynamicBuffer();
    // Index buffers of other kinds keep their holder across the reset, and OnDeviceReset skips
    // them by the same test.
    for (IndexBufferRecord* record : indexRecords)
        if (record->Kind() == kIndexBufferDefaultPool)
            record->ReleaseHolder(m_device);
}

// Does nothing unless OnDeviceLost released something first, so a stray or repeated call cannot
// rebuild objects that are still in place.
void GraphicsManager::OnDeviceReset() {
    if (!m_resourcesReleased || m_device == nullptr)
        return;
    m_resourcesReleased = false;
    m_textures->RestoreDefaultPoolTextures(*m_device);
    // A target is made only if one existed before the loss, and the contexts are bound to it only
    // if it could be made.
    if (m_rewrapBackBuffer && CreateBackBufferTarget())
        BindBackBufferEverywhere();
    m_rewrapBackBuffer = false;
    Array<VertexBufferRecord*> vertexRecords(kMEMTAG_Mesh);
    Array<IndexBufferRecord*> indexRecords(kMEMTAG_Mesh);
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        // Only the live lists are copied. Records waiting for release stay without their
        // default-pool objects until they are freed.
        vertexRecords = m_buffers->vertexBuffers;
        indexRecords = m_buffers->indexBuffers;
    }
    for (VertexBufferRecord* record : vertexRecords)
        record->Rebuild(*m_device);
    for (IndexBufferRecord* record : indexRecords)
        if (record->Kind() == kIndexBufferDefaultPool)
            record->RebuildDefaultPool(*m_device);
}

// Final teardown, in a fixed order: meshes, textures, buffer records, declarations, and the pool
// last. Meshes go before the lists are read, so that a buffer their destruction puts on a list is
// gathered below. The device must still be there for the index holders.
void GraphicsManager::DestroyResources() {
    DestroyListedMeshes();
    m_textures.reset();
    BufferLists& lists = *m_buffers;
    Array<VertexBufferRecord*> vertexRecords(kMEMTAG_Mesh);
    Array<IndexBufferRecord*> indexRecords(kMEMTAG_Mesh);
    Array<VertexDeclarationRecord*> declarations(kMEMTAG_Mesh);
    {
        std::lock_guard<std::mutex> lock(lists.mutex);
        // Both ages of released records and the live ones go together, without waiting for a
        // flush. Pointers that callers still hold to live records are invalid afterwards.
        vertexRecords.Append(lists.olderVertexReleases.Data(), lists.olderVertexReleases.Count());
        vertexRecords.Append(lists.newerVertexReleases.Data(), lists.newerVertexReleases.Count());
        indexRecords.Append(lists.olderIndexReleases.Data(), lists.olderIndexReleases.Count());
        indexRecords.Append(lists.newerIndexReleases.Data(), lists.newerIndexReleases.Count());
        vertexRecords.Append(lists.vertexBuffers.Data(), lists.vertexBuffers.Count());
        indexRecords.Append(lists.indexBuffers.Data(), lists.indexBuffers.Count());
        declarations = std::move(lists.declarations);
        // The lists are emptied under the same lock, so a late release of one of these records
        // finds it unlisted and is logged and ignored rather than deleting it again.
        for (auto* list : {&lists.olderVertexReleases, &lists.newerVertexReleases, &lists.vertexBuffers})
            list->Clear();
        for (auto* list : {&lists.olderIndexReleases, &lists.newerIndexReleases, &lists.indexBuffers})
            list->Clear();
    }
    for (VertexBufferRecord* record : vertexRecords)
        delete record;
    for (IndexBufferRecord* record : indexRecords)
        DestroyIndexRecord(record);
    for (VertexDeclarationRecord* record : declarations)
        delete record;
    // The pool goes only after the textures, buffer records and declarations above are gone.
    m_pool.reset();
}

}  // namespace Yx
