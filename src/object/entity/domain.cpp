/*
 * Groups entities into named domains that form a tree, and keeps the shared tables through which
 * domains are found: by name, by known kind, and as the default. An entity is in one domain at a
 * time and stores its index there, which the add and remove steps keep matched to the handle list.
 * Deleting a domain destroys its entities, detaches its children and clears its entries in the
 * shared tables, and the clean-up functions rely on that clearing.
 */
#include "object/entity/domain.h"

#include "core/hash_table.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(Domain, RTTIObject)

namespace {

// The module's statics, under the "Entity" tag. Never destroyed: domains
// with static storage may go after any exit routine.
struct Domains {
    // A name maps to the first domain registered under it. Others may carry the same name without
    // an entry, which is why a removal first checks that the entry is the domain itself.
    HashTable<Name, Domain*> names{kMEMTAG_Entity};
    Array<Domain*> deletionQueue{kMEMTAG_Entity};
    Domain* known[kKD_Count] = {};
    Domain* defaultDomain = nullptr;  // made by GetDefault, owned here
};

Domains& Statics() {
    static Domains* statics = new Domains;
    return *statics;
}

}  // namespace

void RegisterKnownDomainEnum() {
    YX_REGISTER_ENUM(kKD_Player);
    YX_REGISTER_ENUM(kKD_Terrain);
    YX_REGISTER_ENUM(kKD_WorldState);
    YX_REGISTER_ENUM(kKD_GameMission);
    YX_REGISTER_ENUM(kKD_Debug);
}

Domain::Domain() = default;

Domain::Domain(const Name& name) : m_name(name) { Register(); }

// Entities are destroyed, but child domains are only cut loose and become roots. The shared tables
// are cleared last, each only where it still names this domain.
Domain::~Domain() {
    Domains& statics = Statics();
    DestroyEntities();
    for (Domain* child : m_children)
        child->m_parent = nullptr;
    m_children.Clear();
    if (m_parent != nullptr)
        m_parent->RemoveChild(this);
    Domain** entry = statics.names.Find(m_name);
    if (entry != nullptr && *entry == this)
        statics.names.Remove(m_name);
    if (m_queuedForDeletion)
        statics.deletionQueue.Remove(this);
    for (Domain*& known : statics.known)
        if (known == this)
            known = nullptr;
    if (statics.defaultDomain == this)
        statics.defaultDomain = nullptr;
}

void Domain::Register() {
    if (!m_name.IsEmpty() && !Statics().names.Contains(m_name))
        Statics().names.Set(m_name, this);
}

// Gives up the old name only if this domain holds its entry. If A and B are both called X and A is
// in the table, renaming B to Y leaves X pointing to A. When the new name is taken, the domain
// carries it without being found by it.
void Domain::SetName(const Name& name) {
    if (name == m_name)
        return;
    Domains& statics = Statics();
    Domain** entry = statics.names.Find(m_name);
    if (entry != nullptr && *entry == this)
        statics.names.Remove(m_name);
    m_name = name;
    Register();
}

bool Domain::SetParent(Domain* parent) {
    // Walks up from the new parent; meeting this domain on the way would close a loop in the tree.
    // A null parent skips the walk and simply unparents.
    for (const Domain* up = parent; up != nullptr; up = up->m_parent) {
        if (up == this) {
            Trace::Printf(TT_Object, TL_Error, "Domain::SetParent: %s cannot go under itself or its descendant %s",
                          m_name.CStr(), parent->m_name.CStr());
            return false;
        }
    }
    if (m_parent != nullptr)
        m_parent->RemoveChild(this);
    m_parent = parent;
    if (parent != nullptr)
        parent->m_children.PushBack(this);
    return true;
}

void Domain::RemoveChild(Domain* child) { m_children.Remove(child); }

void Domain::AddEntity(Entity& entity) {
    if (entity.m_domain == this)
        return;
    if (entity.Handle() == kNoEntity) {
        Trace::Printf(TT_Object, TL_Error, "Domain::AddEntity: %s has no handle", entity.CStr());
        return;
    }
    // The old domain must let go first, because the entity has room for only one domain and one
    // index.
    if (entity.m_domain != nullptr)
        entity.m_domain->RemoveEntity(entity);
    const int32_t index = m_entities.PushBack(&entity);
    entity.m_domainIndex = index < 0 ? 0 : uint32_t(index);
    entity.m_domain = this;
}

bool Domain::RemoveEntity(Entity& entity) {
    if (entity.m_domain != this)
        return false;
    uint32_t index = entity.m_domainIndex;
    // The stored index is only a shortcut: if the handle at that place is not this entity's, the
    // list is searched instead.
    if (index >= m_entities.Count() || m_entities[index] != entity.Handle()) {
        const int32_t found = m_entities.Find(entity.Handle());
        index = found < 0 ? m_entities.Count() : uint32_t(found);
    }
    // Removing A from [A, B, C] moves C to place 0, so C's stored index must change from 2 to 0.
    m_entities.RemoveAtSwap(index);
    // The last entity took the freed place.
    if (index < m_entities.Count())
        if (Entity* moved = m_entities.Peek(index); moved != nullptr && moved->m_domain == this)
            moved->m_domainIndex = index;
    entity.m_domain = nullptr;
    return true;
}

void Domain::DestroyEntities() {
    for (uint32_t i = 0; i < m_entities.Count(); ++i) {
        if (Entity* entity = m_entities.Resolve(i)) {
            entity->discardMark = true;
            // Cleared before Destroy, so that a RemoveEntity call for this entity returns at once
            // and does not reorder the list during the loop.
            entity->m_domain = nullptr;
            entity->Destroy();
        }
    }
    // The storage stays for the domain's next population.
    m_entities.ClearKeepStorage();
}

void Domain::_RemoveFromNameTable() {
    Domains& statics = Statics();
    Domain** entry = statics.names.Find(m_name);
    if (entry != nullptr && *entry == this)
        statics.names.Remove(m_name);
    // Deletion is queued only for a domain already marked for it, and the second flag keeps
    // repeated calls from queuing it twice.
    if (m_markedForDeletion && !m_queuedForDeletion) {
        m_queuedForDeletion = true;
        statics.deletionQueue.PushBack(this);
    }
}

Domain* Domain::Find(const Name& name) {
    Domain** entry = Statics().names.Find(name);
    return entry ? *entry : nullptr;
}

const Name& Domain::DefaultName() {
    static const Name name = Name::Intern("DefaultDomain");
    return name;
}

Domain* Domain::GetDefault() {
    Domains& statics = Statics();
    if (statics.defaultDomain == nullptr) {
        // A domain found under the default name is returned but not stored, so it stays with
        // whoever made it and DestroyAll does not delete it as the default.
        if (Domain* found = Find(DefaultName()))
            return found;
        statics.defaultDomain = new Domain(DefaultName());
    }
    return statics.defaultDomain;
}

bool CleanupDeletedDomains() {
    Array<Domain*>& queue = Statics().deletionQueue;
    bool any = false;
    while (!queue.IsEmpty()) {
        // Taking the whole queue first lets domains queued by these deletes collect for the next
        // round of the outer loop.
        Array<Domain*> taken(static_cast<Array<Domain*>&&>(queue));
        for (Domain* domain : taken) {
            delete domain;
            any = true;
        }
    }
    return any;
}

Domain* KnownDomainTable::Get(int32_t kind) { return kind >= 0 && kind < kKD_Count ? Statics().known[kind] : nullptr; }

void KnownDomainTable::Set(int32_t kind, Domain* domain) {
    if (kind < 0 || kind >= kKD_Count) {
        Trace::Printf(TT_Object, TL_Error, "KnownDomainTable::Set: no known domain %d", kind);
        return;
    }
    Statics().known[kind] = domain;
}

Domain* KnownDomainTable::Find(const Name& name) {
    for (Domain* domain : Statics().known)
        if (domain != nullptr && domain->GetName() == name)
            return domain;
    return nullptr;
}

// Fills only empty slots, so domains set earlier stay and a second call adds nothing.
// kKD_GameMission gets no domain here.
void KnownDomainTable::CreateStandard() {
    static const struct {
        KnownDomain kind;
        const char* name;
    } standard[] = {
        {kKD_Player, "Player"}, {kKD_Terrain, "Terrain"}, {kKD_WorldState, "WorldState"}, {kKD_Debug, "Debug"}};
    for (const auto& entry : standard)
        if (Get(entry.kind) == nullptr)
            Set(entry.kind, new Domain(Name::Intern(entry.name)));
}

void KnownDomainTable::DestroyAll() {
    Domains& statics = Statics();
    for (Domain*& known : statics.known)
        while (known != nullptr)
            delete known;  // its destructor clears every slot that names it
    // If the default domain also sat in a known slot, its destructor has already nulled this
    // pointer, and deleting null does nothing. Otherwise the destructor nulls it now, so a later
    // GetDefault can make a new one.
    delete statics.defaultDomain;
}

}  // namespace Yx
