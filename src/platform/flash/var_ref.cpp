/*
 * Lets a caller write one movie variable repeatedly while its path is looked up only once. The
 * constructor resolves the path and puts view, node and path in a counted handle that copies
 * share; the setters pass these to the view's Store or StoreLength. When construction fails there
 * is no handle, so setters answer false and Get answers null.
 */
#include "platform/flash/var_ref.h"

#include "platform/flash/kit_array.h"
#include "platform/flash/kit_value.h"
#include "platform/flash/movie_view.h"

namespace Yx::flashkit {

// What copies of one reference share: the view, the variable and its path
// (for the log).
class VarRef::Handle final : public RefCounted, public KitObject {
public:
    Ref<MovieView> view;
    // Counted, so the removed flag can still be read after the variable has left the tree.
    Ref<VarNode> node;
    KitString path;
};

VarRef::VarRef(MovieView* view, std::string_view path) {
    if (view == nullptr)
        return;
    Ref<Handle> handle = Ref<Handle>::Adopt(new Handle);
    if (!handle || !handle->path.Assign(path))
        return;
    // Resolve may make the variable, so it runs after the steps that can run out of memory.
    // m_handle is set last: a handle that exists has all its fields.
    VarNode* node = view->Resolve(path);
    if (node == nullptr)
        return;
    handle->node.Reset(node);
    handle->view.Reset(view);
    m_handle = std::move(handle);
}

VarRef::VarRef() = default;
VarRef::VarRef(const VarRef& other) = default;
VarRef::VarRef(VarRef&& other) noexcept = default;
VarRef& VarRef::operator=(const VarRef& other) = default;
VarRef& VarRef::operator=(VarRef&& other) noexcept = default;
VarRef::~VarRef() = default;

bool VarRef::SetBool(bool value, int32_t index) {
    return m_handle && m_handle->view->Store(m_handle->node.Get(), Value::Bool(value), index, m_handle->path.View());
}

bool VarRef::SetNumber(double value, int32_t index) {
    return m_handle && m_handle->view->Store(m_handle->node.Get(), Value::Number(value), index, m_handle->path.View());
}

bool VarRef::SetString(std::string_view text, int32_t index) {
    Value value;
    return m_handle && value.SetStringUtf8(text) &&
           m_handle->view->Store(m_handle->node.Get(), std::move(value), index, m_handle->path.View());
}

bool VarRef::SetWString(std::u16string_view text, int32_t index) {
    Value value;
    return m_handle && value.SetString(text) &&
           m_handle->view->Store(m_handle->node.Get(), std::move(value), index, m_handle->path.View());
}

bool VarRef::SetArrayLength(uint32_t count) {
    return m_handle && m_handle->view->StoreLength(m_handle->node.Get(), count, m_handle->path.View());
}

// Points into the shared node, not at a copy.
const Value* VarRef::Get() const { return m_handle && !m_handle->node->removed ? &m_handle->node->value : nullptr; }

}  // namespace Yx::flashkit
