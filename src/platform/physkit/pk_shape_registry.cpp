/*
 * Keeps a fixed-size table of named shape classes and builds shapes through their create
 * functions. Entries are appended under the table's lock and not changed or removed afterwards, so
 * a pointer from Find stays good once the lock is released. Create depends on that, as it uses the
 * entry after Find has returned.
 */
#include "platform/physkit/pk_shape_registry.h"

#include <cstring>
#include <mutex>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

namespace {

struct Table {
    std::mutex lock;
    PkShapeClass classes[PkShapeClassRegistry::kCapacity];
    int count = 0;
};

Table& GetTable() {
    static Table table;
    return table;
}

// The caller must hold table.lock; Register already does when it calls this, and locking the
// non-recursive mutex again would be an error.
const PkShapeClass* FindLocked(Table& table, const char* name) {
    for (int i = 0; i < table.count; ++i) {
        if (std::strcmp(table.classes[i].name, name) == 0)
            return &table.classes[i];
    }
    return nullptr;
}

}  // namespace

void PkReleaseShape(PkShape* shape) {
    if (shape != nullptr)
        shape->RemoveReference();
}

bool PkShapeClassRegistry::Register(const char* name, PkShapeCreateFn create, PkShapeDestroyFn destroy) {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.lock);
    // The null test on name comes first because FindLocked passes it to strcmp.
    if (!name || !create || !destroy || table.count == kCapacity || FindLocked(table, name)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "shape class \"%s\" not registered", name ? name : "");
        return false;
    }
    table.classes[table.count++] = {name, create, destroy};
    return true;
}

const PkShapeClass* PkShapeClassRegistry::Find(const char* name) {
    if (!name)
        return nullptr;
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.lock);
    return FindLocked(table, name);
}

PkShape* PkShapeClassRegistry::Create(const char* name, const void* payload, size_t bytes) {
    const PkShapeClass* shapeClass = Find(name);
    if (!shapeClass) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "no shape class \"%s\"", name ? name : "");
        return nullptr;
    }
    // Runs without the lock, so a create function may itself use the registry.
    return shapeClass->create(payload, bytes);
}

int PkShapeClassRegistry::Count() {
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.lock);
    return table.count;
}

}  // namespace Yx
