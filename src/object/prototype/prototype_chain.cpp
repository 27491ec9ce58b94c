/*
 * Looks a name up in the prototype table and climbs the parent links until a prototype's own name
 * is listed or the chain ends.
 */
#include "object/prototype/prototype_chain.h"

#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"

namespace Yx {

bool PrototypeChainHasAny(const Name& name, const Array<Name>& names) {
    const RTTIPrototype* prototype = FindPrototype(name);
    if (prototype == nullptr)
        return names.Find(name) >= 0;
    for (; prototype != nullptr; prototype = prototype->GetParent())
        if (names.Find(prototype->GetName()) >= 0)
            return true;
    return false;
}

}  // namespace Yx
