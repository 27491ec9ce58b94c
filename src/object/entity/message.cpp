#include "object/entity/message.h"

#include "core/assert.h"
#include "core/seam_registry.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(Message, RTTIObject)

namespace {
void NoMessageTrace(const Message&, const RTTIObject&) {}
MessageTraceHook g_messageTraceHook = &NoMessageTrace;
}  // namespace

Message::~Message() { YX_ASSERT_MSG(RefCount() == 0, "a message was deleted while still referenced"); }

void Message::Release() {
    // The only reference: nobody else can take one now, so no locked
    // instruction is needed to know it is the last.
    if (m_refs.load(std::memory_order_acquire) == 1) {
        m_refs.store(0, std::memory_order_relaxed);
        delete this;
        return;
    }
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    } else if (left < 0) {
        m_refs.fetch_add(1, std::memory_order_relaxed);
        YX_ASSERT_MSG(false, "a message was released more often than referenced");
    }
}

Name Message::GetDetailName() const { return Name(); }

void SendMessage(Message* message, RTTIObject* target) {
    if (message == nullptr)
        return;
    // A message nobody holds yet is the caller's alone (made for this call):
    // its first reference needs no locked instruction, as its last needs none.
    if (message->m_refs.load(std::memory_order_relaxed) == 0)
        message->m_refs.store(1, std::memory_order_relaxed);
    else
        message->AddRef();
    if (target != nullptr) {
        g_messageTraceHook(*message, *target);
        target->HandleMessage(*message);
    }
    message->Release();
}

MessageTraceHook SetMessageTraceHook(MessageTraceHook hook) {
    const MessageTraceHook previous = g_messageTraceHook;
    g_messageTraceHook = hook ? hook : &NoMessageTrace;
    return previous;
}
YX_SEAM("SetMessageTraceHook", "object/entity", g_messageTraceHook != &NoMessageTrace);

}  // namespace Yx
