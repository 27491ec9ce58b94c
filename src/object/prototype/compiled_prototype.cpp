/*
 * Turns a prototype's components into attribute blocks once and applies those blocks to live
 * components. Compiling writes each component out as text and reads it back into a block; a
 * request looks in a global table first and compiles only when there is no entry. The table owns
 * the compiled objects, and its lock covers lookup, compiling, insertion and removal. Callers get
 * plain pointers that stay valid only until the entry is dropped.
 */
#include "object/prototype/compiled_prototype.h"

#include <atomic>

#include "core/hash_table.h"
#include "core/memory.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/component.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/rtti_type.h"
#include "object/text/text_input_data_stream.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Relaxed order is enough: the flag publishes no other data, and the table has its own lock.
std::atomic<bool> g_enabled{false};

// The compiled prototypes by prototype. Only looked up, never walked in an
// order that matters, so pointer keys are fine.
// Prototypes may end after this table at exit; they then have nothing to
// forget.
bool g_tableGone = false;

struct CompiledTable {
    OsCriticalSection lock;
    HashTable<const Prototype*, CompiledPrototype*> entries{kMEMTAG_Prototype};
    ~CompiledTable() {
        Clear();
        // Set once the entries are freed, so that ForgetCompiledPrototype returns before it
        // touches the destroyed table.
        g_tableGone = true;
    }
    void Clear() {
        for (auto& entry : entries)
            delete entry.value;
        entries.Free();
    }
};

CompiledTable& Table() {
    static CompiledTable table;
    return table;
}

}  // namespace

void SetCompiledPrototypesEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }
bool AreCompiledPrototypesEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void* CompiledPrototype::operator new(size_t size) noexcept {
    return Memory::Alloc(size, alignof(CompiledPrototype), kMEMTAG_Prototype);
}
void CompiledPrototype::operator delete(void* block) noexcept { Memory::Free(block); }

CompiledPrototype* CompiledPrototype::Compile(const Prototype& prototype) {
    CompiledPrototype* compiled = new CompiledPrototype();
    // The class's operator new is noexcept, so a failed allocation gives null here instead of
    // running the constructor.
    if (compiled == nullptr || !compiled->m_blocks.TryResize(prototype.Components().Count())) {
        Trace::Printf(TT_Object, TL_Error, "prototype '%s': out of memory compiling it", prototype.GetName().CStr());
        delete compiled;
        return nullptr;
    }
    for (uint32_t i = 0; i < prototype.Components().Count(); ++i) {
        const PrototypeComponent& component = prototype.Components()[i];
        String text;
        WritePrototypeComponent(component, text);
        TextInputDataStream stream(text.CStr(), text.Length());
        stream.SetSourceName(prototype.GetName().CStr());
        // One failing component discards the whole result. Skipping it instead would break the
        // rule that block i belongs to component i.
        if (!CompiledAttributes::Read(component.type, stream, compiled->m_blocks[i], typeid(Component)) ||
            stream.HasError()) {
            Trace::Printf(TT_Object, TL_Error, "prototype '%s': %s does not compile", prototype.GetName().CStr(),
                          component.type->CStr());
            delete compiled;
            return nullptr;
        }
    }
    return compiled;
}

bool CompiledPrototype::ApplyBlock(uint32_t index, Component& component) const {
    const CompiledAttributes& block = m_blocks[index];
    if (block.Type() == nullptr || !component.IsA(*block.Type())) {
        Trace::Printf(TT_Object, TL_Error, "CompiledPrototype: a %s block does not apply to a %s",
                      block.Type() != nullptr ? block.Type()->CStr() : "?", component.GetType().CStr());
        return false;
    }
    return CompiledAttributes::Apply(static_cast<RTTIObject*>(&component), block);
}

bool CompiledPrototype::ApplyToComponent(Component* component, const CompiledPrototype* compiled) {
    if (component == nullptr || compiled == nullptr)
        return false;
    bool applied = false;
    bool ok = true;
    for (uint32_t i = 0; i < compiled->Count(); ++i) {
        const RTTIType* type = compiled->m_blocks[i].Type();
        if (type == nullptr || !component->IsA(*type))
            continue;
        applied = true;
        // ApplyBlock stands on the left of the && so that it runs even after a failure. If the
        // first of two matching blocks fails, the second is still applied and the answer is false.
        ok = compiled->ApplyBlock(i, *component) && ok;
    }
    return applied && ok;
}

const CompiledPrototype* GetCompiledPrototype(const Prototype& prototype) {
    if (!AreCompiledPrototypesEnabled())
        return nullptr;
    CompiledTable& table = Table();
    // Held while compiling too, so two threads asking for the same prototype cannot both compile
    // it; the second waits and finds the entry.
    OsLock hold(table.lock);
    if (CompiledPrototype** found = table.entries.Find(&prototype))
        return *found;
    CompiledPrototype* compiled = CompiledPrototype::Compile(prototype);
    // A prototype that does not compile is tried again on the next request
    // (and applies through its text meanwhile).
    if (compiled != nullptr && !table.entries.Set(&prototype, compiled)) {
        // Without an entry nothing would own the object, so it is deleted rather than returned.
        delete compiled;
        return nullptr;
    }
    return compiled;
}

// Pointers handed out earlier by GetCompiledPrototype dangle after this, so no caller may still be
// using one.
void DestroyCompiledPrototypes() {
    CompiledTable& table = Table();
    OsLock hold(table.lock);
    table.Clear();
}

void ForgetCompiledPrototype(const Prototype* prototype) {
    if (g_tableGone)
        return;
    CompiledTable& table = Table();
    OsLock hold(table.lock);
    if (CompiledPrototype** found = table.entries.Find(prototype)) {
        // The object is deleted before the entry goes, because found points at the value inside
        // the table.
        delete *found;
        table.entries.Remove(prototype);
    }
}

uint32_t CompiledPrototypeCount() {
    CompiledTable& table = Table();
    OsLock hold(table.lock);
    return table.entries.Count();
}

}  // namespace Yx
