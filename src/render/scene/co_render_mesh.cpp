#include "render/scene/co_render_mesh.h"

#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoRenderMesh, Component)
YX_RTTI_DEFINE(HideMessage, Message)
YX_RTTI_DEFINE(UnhideMessage, Message)

namespace {
bool GetActive(const CoRenderMesh& mesh) { return mesh.IsActive(); }
void SetActiveValue(CoRenderMesh& mesh, const bool& active) { mesh.SetActive(active); }
}  // namespace

CoRenderMesh::CoRenderMesh() : m_instance(new MeshInstance()) {}

CoRenderMesh::~CoRenderMesh() { delete m_instance; }

const AttributeList& CoRenderMesh::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoRenderMesh, Component>([](AttributeDeclarer<CoRenderMesh>& d) {
        d.Accessor<bool>("Active", &GetActive, &SetActiveValue).SetDefault(Any::Make(true));
    });
}

CoRenderMesh* CoRenderMesh::Of(const Entity* entity) {
    return entity != nullptr
               ? static_cast<CoRenderMesh*>(entity->GetCachedComponent(kEntityCache_RenderMesh, StaticType()))
               : nullptr;
}

void CoRenderMesh::HandleMessage(Message& message) {
    if (message.IsA(HideMessage::StaticType()))
        SetActive(false);
    else if (message.IsA(UnhideMessage::StaticType()))
        SetActive(true);
    Component::HandleMessage(message);
}

void CoRenderMesh::SetScale(float scale) {
    const bool changed = scale != m_scale;
    m_scale = scale;
    m_inverseScale = scale != 0.0f ? 1.0f / scale : 0.0f;
    m_unitScale = scale == 1.0f;
    if (changed)
        ++m_dirty;
}

bool CoRenderMesh::UpdateRenderTransform() {
    MeshInstance& instance = *m_instance;
    Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    const uint64_t version = transform != nullptr ? transform->GetChainVersion() : 0;
    if (version != m_chainVersion || m_dirty != m_appliedDirty ||
        (instance.flags & MeshInstance::kFlag_BoundsValid) == 0) {
        m_chainVersion = version;
        m_appliedDirty = m_dirty;
        Matrix44 world = transform != nullptr ? transform->GetAbsMatrix() : instance.worldMatrix;
        if (transform != nullptr)
            for (int row = 0; row < 3; ++row)
                world.SetRow(row, world.GetRow3(row) * m_scale, 0.0f);
        instance.worldMatrix = world;
        instance.scale = m_scale;
        instance.inverseScale = m_inverseScale;
        instance.flags = m_unitScale ? instance.flags | MeshInstance::kFlag_UnitScale
                                     : instance.flags & ~MeshInstance::kFlag_UnitScale;
        instance.UpdateWorldBounds();
        ++m_transformUpdates;
    }
    return (instance.flags & MeshInstance::kFlag_BoundsValid) != 0;
}

void CoRenderMesh::UpdateShadowReach(float shadowLengthFactor) {
    MeshInstance& instance = *m_instance;
    instance.shadowReach = instance.worldSphereRadius * instance.shadowScale * shadowLengthFactor;
}

CoRenderMesh* CoRenderMesh::FindRootRenderMesh() const {
    CoRenderMesh* root = nullptr;
    const Entity* entity = GetEntity();
    const CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    for (const CoTransform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
        if (CoRenderMesh* mesh = Of(parent->GetEntity()))
            root = mesh;
    return root;
}

void CoRenderMesh::SetMeshInstance(MeshInstance* instance) {
    if (instance == nullptr || instance == m_instance)
        return;
    delete m_instance;
    m_instance = instance;
}

namespace {
// The shared table's size and fill; its entries arrive with the renderer.
uint32_t g_sharedSlots = 0;
uint32_t g_sharedCount = 0;
}  // namespace

void CoRenderMesh::PrepareSharedTable() {
    g_sharedCount = 0;
    if (g_sharedSlots < kSharedTableMinimum)
        g_sharedSlots = kSharedTableSlots;
}

uint32_t CoRenderMesh::SharedTableSlots() { return g_sharedSlots; }

uint32_t CoRenderMesh::SharedTableCount() { return g_sharedCount; }

}  // namespace Yx
