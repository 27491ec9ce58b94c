// CompiledPrototype: a library prototype's merged components in the
// compiled attribute form, applied without reading text again.
//
// Compiling is off by default (the setting "enableCompiledPrototypes").
// While on, Prototype::GetCompiled compiles a prototype on first request and
// keeps the result in one global table (memory tag "Prototype") until
// DestroyCompiledPrototypes or the prototype's end.
//
// Threading: the table is locked; a compiled prototype is read-only once
// made and may be applied from any thread that may touch the component.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "object/text/compiled_attributes.h"

namespace Yx {

class Component;
class Prototype;

// The setting's name in the application's configuration.
inline constexpr const char kEnableCompiledPrototypesSetting[] = "enableCompiledPrototypes";

void SetCompiledPrototypesEnabled(bool enabled);
bool AreCompiledPrototypesEnabled();

class CompiledPrototype {
public:
    // One block per merged component of prototype, in the same order. Null
    // (reported) when a component does not compile.
    static CompiledPrototype* Compile(const Prototype& prototype);
    ~CompiledPrototype() = default;
    CompiledPrototype(const CompiledPrototype&) = delete;
    CompiledPrototype& operator=(const CompiledPrototype&) = delete;

    uint32_t Count() const { return m_blocks.Count(); }
    const CompiledAttributes& Block(uint32_t index) const { return m_blocks[index]; }
    // Applies block index to component, which must be of the block's type
    // or derive from it. False (reported) otherwise or when a value fails.
    bool ApplyBlock(uint32_t index, Component& component) const;

    // Applies every block whose type is component's or one it derives
    // from; false when none applies (or one fails).
    static bool ApplyToComponent(Component* component, const CompiledPrototype* compiled);

    // Counted under the "Prototype" tag; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    CompiledPrototype() = default;
    Array<CompiledAttributes> m_blocks{kMEMTAG_Prototype};
};

// The compiled form of prototype from the global table, compiled now when
// absent; null while compiling is off or when it does not compile.
const CompiledPrototype* GetCompiledPrototype(const Prototype& prototype);
// Frees every compiled prototype (they are made again on request).
void DestroyCompiledPrototypes();
// Drops prototype's entry (its destructor calls this).
void ForgetCompiledPrototype(const Prototype* prototype);
// Entries in the table.
uint32_t CompiledPrototypeCount();

}  // namespace Yx
