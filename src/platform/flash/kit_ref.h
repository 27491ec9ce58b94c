// Reference counting of the kit's shared objects (definitions, views,
// renderers, textures, images, files) and the holder that keeps one
// reference.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

namespace Yx::flashkit {

// Made with one reference for its creator; the last Release deletes it
// (through the class's own operator delete: kit objects go back to the kit's
// allocator, the program's objects to wherever it made them). Counts change
// atomically, so references may be dropped on any thread.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void AddRef() const { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() const {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCount() const { return m_references.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<int32_t> m_references{1};
};

// Holds one reference of a T (a RefCounted), or null.
template <class T>
class Ref {
public:
    Ref() = default;
    // Adds a reference to object.
    explicit Ref(T* object) : m_object(object) {
        if (m_object != nullptr)
            m_object->AddRef();
    }
    // Takes over the reference the caller holds (a fresh object's).
    static Ref Adopt(T* object) {
        Ref ref;
        ref.m_object = object;
        return ref;
    }
    Ref(const Ref& other) : Ref(other.m_object) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Ref& operator=(const Ref& other) {
        Reset(other.m_object);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }
    ~Ref() {
        if (m_object != nullptr)
            m_object->Release();
    }

    // Holds object (adding a reference), dropping the one held.
    void Reset(T* object = nullptr) {
        if (object != nullptr)
            object->AddRef();
        T* old = std::exchange(m_object, object);
        if (old != nullptr)
            old->Release();
    }
    // Gives the reference to the caller.
    T* Detach() { return std::exchange(m_object, nullptr); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

}  // namespace Yx::flashkit
