// Message: the reference-counted base of entity messages, and SendMessage,
// which delivers one synchronously.
//
// A message starts with no reference. SendMessage holds one during the
// delivery, so a message nobody else referenced is deleted when the
// delivery ends; a sender that wants to keep it (or one that is not on the
// heap) takes its own reference first. Handlers test a message's class with
// IsA (a type that derives counts).
//
// Threading: counting is thread-safe; delivery runs on the main thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/name.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Message : public RTTIObject {
    YX_RTTI_DECLARE(Message)
public:
    Message() = default;
    ~Message() override;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last one deletes the message.
    void Release();
    int32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

    // A Name that details the message for traces; the empty Name here.
    virtual Name GetDetailName() const;

    // The message's subject entity.
    Entity* GetEntity() { return m_entity.Get(); }
    EntityHandle GetEntityHandle() const { return m_entity.Handle(); }
    void SetEntity(const Entity* entity) { m_entity.Set(entity); }

private:
    friend void SendMessage(Message* message, RTTIObject* target);

    std::atomic<int32_t> m_refs{0};
    EntityRef m_entity;
};

// Adds a reference to message, calls the message trace hook with the
// target, calls target's HandleMessage (an entity passes it to its
// listeners, then its components) and releases the reference. A null
// target only releases; a null message does nothing.
void SendMessage(Message* message, RTTIObject* target);

// Sees every message SendMessage delivers, before the target does.
using MessageTraceHook = void (*)(const Message& message, const RTTIObject& recipient);
// Installs hook (null puts the no-op back); answers the previous one.
MessageTraceHook SetMessageTraceHook(MessageTraceHook hook);

}  // namespace Yx
