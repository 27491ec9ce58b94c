// The registry of shape classes defined outside the kit (the engine's
// heightfields), so that serialised shapes of those classes can be rebuilt.
#pragma once
#include <cstddef>

namespace Yx {

class PkShape;

// Builds a shape from its serialised payload (null when the payload is bad);
// the shape carries one reference owned by the caller.
using PkShapeCreateFn = PkShape* (*)(const void* payload, size_t bytes);
// Undoes what the create function set up beyond the shape's own references
// (resources it acquired), then releases the shape.
using PkShapeDestroyFn = void (*)(PkShape* shape);

// The destroy function of a class whose create function acquires nothing
// beyond the shape: releases the shape's reference (null is ignored).
void PkReleaseShape(PkShape* shape);

struct PkShapeClass {
    const char* name;
    PkShapeCreateFn create;
    PkShapeDestroyFn destroy;
};

// The table lives in a function-local static, so static initialisers of any
// library may register, in any link order. A library that registers this way
// is linked whole-archive (cmake/YxLibrary.cmake). Register during static
// initialisation or start-up; look up from any thread afterwards.
class PkShapeClassRegistry {
public:
    static constexpr int kCapacity = 32;

    // name must outlive the registry (a literal). False when the name is
    // already taken, the table is full or an argument is null.
    static bool Register(const char* name, PkShapeCreateFn create, PkShapeDestroyFn destroy);
    // Null when no class has that name.
    static const PkShapeClass* Find(const char* name);
    // Find, then create; null (reported) when the class is unknown.
    static PkShape* Create(const char* name, const void* payload, size_t bytes);
    static int Count();
};

// Registers a class from a static initialiser:
//   static const PkShapeClassRegistration s_reg("Name", &Create, &Destroy);
struct PkShapeClassRegistration {
    PkShapeClassRegistration(const char* name, PkShapeCreateFn create, PkShapeDestroyFn destroy) {
        PkShapeClassRegistry::Register(name, create, destroy);
    }
};

}  // namespace Yx
