// The base of every kit object: reference-counted, with its storage from the
// kit's memory interface.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Yx {

// Created with one reference, owned by its creator; the last RemoveReference
// deletes it through its virtual destructor. Counts change atomically, since
// references are dropped on worker threads too. Allocation through new
// answers null (no constructor runs) when memory fails.
class PkReferenced {
public:
    PkReferenced() = default;
    PkReferenced(const PkReferenced&) = delete;
    PkReferenced& operator=(const PkReferenced&) = delete;

    void AddReference() const;
    void RemoveReference() const;
    int32_t ReferenceCount() const { return m_references.load(std::memory_order_acquire); }

    static void* operator new(size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;
    // Construction in storage the caller took from a memory interface.
    static void* operator new(size_t, void* storage) noexcept { return storage; }
    static void operator delete(void*, void*) noexcept {}

protected:
    virtual ~PkReferenced() = default;

private:
    mutable std::atomic<int32_t> m_references{1};
};

// Adds a reference to a non-null object and answers it.
template <typename T>
T* PkAddReference(T* object) {
    if (object)
        object->AddReference();
    return object;
}

// Releases a non-null object and clears the pointer.
template <typename T>
void PkRelease(T*& object) {
    if (object)
        object->RemoveReference();
    object = nullptr;
}

}  // namespace Yx
