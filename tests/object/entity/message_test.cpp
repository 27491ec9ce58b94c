#include "object/entity/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/entity_test_util.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"

namespace Yx {

class ProbeMessage : public Message {
    YX_RTTI_DECLARE(ProbeMessage)
public:
    ~ProbeMessage() override { test::LogEvent("probe.Deleted"); }
};
YX_RTTI_DEFINE(ProbeMessage, Message)

namespace {

using test::EventLog;
using Log = std::vector<std::string>;

class Listener : public RTTIObject {
public:
    explicit Listener(const char* label) : m_label(label) {}
    void HandleMessage(Message&) override { test::LogEvent(m_label + ".Message"); }

private:
    std::string m_label;
};

TEST(Message, SendMessageCallsTheHookThenListenersThenComponents) {
    test::TestWorld w;
    Entity* entity = w.Make("Target");
    entity->AddComponent(test::MakeComponent<test::TestCoA>("a"));
    entity->AddComponent(test::MakeComponent<test::TestCoB>("b"));
    Listener l1("l1"), l2("l2");
    EXPECT_TRUE(entity->AddMessageListener(&l1));
    EXPECT_TRUE(entity->AddMessageListener(&l2));
    EXPECT_FALSE(entity->AddMessageListener(&l1));  // once
    const MessageTraceHook previous = SetMessageTraceHook([](const Message&, const RTTIObject& recipient) {
        test::LogEvent(std::string("hook:") + static_cast<const Entity&>(recipient).CStr());
    });
    EventLog().clear();
    SendMessage(new ProbeMessage, entity);
    SetMessageTraceHook(previous);
    EXPECT_EQ(EventLog(), (Log{"hook:Target", "l1.Message", "l2.Message", "a.Message", "b.Message", "probe.Deleted"}));

    EXPECT_TRUE(entity->RemoveMessageListener(&l1));
    EXPECT_FALSE(entity->RemoveMessageListener(&l1));
    EventLog().clear();
    SendMessage(new ProbeMessage, entity);
    EXPECT_EQ(EventLog(), (Log{"l2.Message", "a.Message", "b.Message", "probe.Deleted"}));
}

TEST(Message, AMessageGoesWithItsLastReference) {
    const struct {
        const char* what;
        bool held;
        bool toNull;
    } cases[] = {
        {"unreferenced: deleted after delivery", false, false},
        {"held by the sender: survives", true, false},
        {"no target: still deleted", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Listener target("t");
        ProbeMessage* message = new ProbeMessage;
        if (c.held)
            message->AddRef();
        EventLog().clear();
        SendMessage(message, c.toNull ? nullptr : &target);
        const bool deleted = !EventLog().empty() && EventLog().back() == "probe.Deleted";
        EXPECT_EQ(deleted, !c.held);
        if (c.held) {
            EXPECT_EQ(message->RefCount(), 1);
            message->Release();
            EXPECT_EQ(EventLog().back(), "probe.Deleted");
        }
    }
    SendMessage(nullptr, nullptr);  // nothing
}

TEST(Message, MessageClassesAreRegisteredWithFactories) {
    const char* names[] = {"SimulationStatusMessage",  "KilledMessage",          "TeamChangedMessage",
                           "TeamMateAddedMessage",     "TeamMateRemovedMessage", "PhysicsStateChanged",
                           "PhysicsStopRootMotion",    "ResourceChangedMessage", "InteractionMessage",
                           "BeginImpactReflexMessage", "EndImpactReflexMessage"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetType().CStr(), name);
        Message* message = RTTICast<Message>(object);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->GetDetailName().IsEmpty());
        SendMessage(message, nullptr);  // deletes it
    }
    EXPECT_EQ(TypeRegistry::CreateDataObject("Message"), nullptr);  // abstract
}

TEST(Message, PayloadsAndSubject) {
    test::TestWorld w;
    Entity* victim = w.Make("Victim");
    KilledMessage* killed = new KilledMessage;
    killed->victim.Set(victim);
    killed->SetEntity(victim);
    killed->AddRef();
    EXPECT_EQ(killed->GetEntity(), victim);
    EXPECT_TRUE(killed->IsA(Message::StaticType()));
    victim->Destroy();
    w.world.ProcessDestroyList();
    EXPECT_EQ(killed->victim.Get(), nullptr);
    EXPECT_EQ(killed->GetEntity(), nullptr);
    killed->Release();
}

}  // namespace
}  // namespace Yx
