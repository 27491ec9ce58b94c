// The type registry: every RTTIType by name and by type_info, object creation
// by type name, and the one reflection lock that type registration and the
// lazy attribute-list builders share.
//
// Threading: every function may be called from any thread; each takes the
// reflection lock for the time of the call.
#pragma once
#include <cstdint>
#include <typeinfo>

namespace Yx {

class Name;
class RTTIType;
class RTTIObject;
class OsCriticalSection;

// The process-wide reflection lock (re-entrant): held while a type registers
// and while a class's attribute list is built.
OsCriticalSection& ReflectionLock();

class TypeRegistry {
public:
    // The record registered under name, or null.
    static const RTTIType* FindByName(const Name& name);
    // The same by text; never interns it.
    static const RTTIType* FindByName(const char* name);
    // The record registered for typeInfo (as the class or as a pointer to it),
    // or null.
    static const RTTIType* FindByTypeInfo(const std::type_info& typeInfo);

    // A new object of the class registered under name, made by its factory.
    // Null when no class has that name, the class is abstract, its factory is
    // disabled, or it does not derive from RTTIObject (a plain record).
    static RTTIObject* CreateDataObject(const Name& name);
    static RTTIObject* CreateDataObject(const char* name);

    // Calls visit for every record, in name order (hash, then text), so the
    // order never depends on addresses. The lock is held during the calls.
    static void ForEach(void (*visit)(void* context, const RTTIType& type), void* context);
    // Records refused since the process started because a record of their
    // name was registered already (each logged; the first stays).
    static uint32_t RefusedRegistrations();

private:
    friend class RTTIType;
    static void Add(const RTTIType& type);
    static void Remove(const RTTIType& type);
};

// CheckAttributeList over every registered type's list (with its size);
// answers the number of problems, each reported through the log.
uint32_t CheckRegisteredTypes();

// The session script API's name for the same lookup.
inline RTTIObject* CreateObjectByTypeName(const char* name) { return TypeRegistry::CreateDataObject(name); }

// Registers the reflection core types and their enumerations once per
// process (also done by their static initialisers; calling it again is
// harmless).
void RegisterCoreTypes();

}  // namespace Yx
