// VarRef: a cached reference to one variable of one view, so that repeated
// writes skip the path lookup.
//
// Making one creates the variable (without a value) on the view's root when
// it is absent, listed among the view's undeclared writes unless the
// description declares it. Each set takes an element index: -1 sets the
// variable itself; 0 or more sets that element, making the variable an
// array first when it is not one and growing it to index + 1 elements (at
// most MovieView::kMaxArrayElements). A set on a variable removed since, or
// read-only, does nothing and answers false.
//
// Copies share one handle (reference counted). A reference keeps its view
// alive. Used under the program's lock, like the view.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/flash/kit_ref.h"

namespace Yx::flashkit {

class MovieView;
class Value;

class VarRef {
public:
    VarRef();
    // Invalid for a null view, a bad path, a path through a variable that
    // is not an object, or when memory runs out.
    VarRef(MovieView* view, std::string_view path);
    VarRef(const VarRef& other);
    VarRef(VarRef&& other) noexcept;
    VarRef& operator=(const VarRef& other);
    VarRef& operator=(VarRef&& other) noexcept;
    ~VarRef();

    bool IsValid() const { return static_cast<bool>(m_handle); }

    bool SetBool(bool value, int32_t index = -1);
    bool SetNumber(double value, int32_t index = -1);
    // UTF-8; an invalid sequence becomes U+FFFD.
    bool SetString(std::string_view text, int32_t index = -1);
    bool SetWString(std::u16string_view text, int32_t index = -1);
    // Gives the array count elements (cutting it, or growing it with
    // undefined ones; at most MovieView::kMaxArrayElements), making the
    // variable an empty array first when it is not one.
    bool SetArrayLength(uint32_t count);

    // The variable's value; null when invalid or removed.
    const Value* Get() const;

private:
    class Handle;
    Ref<Handle> m_handle;
};

}  // namespace Yx::flashkit
