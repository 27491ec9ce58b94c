/*
 * Checks how messages are delivered and how long they live: a message to an entity passes the
 * trace hook, then the listeners, then the components in order, and is deleted once nobody holds a
 * reference. ProbeMessage logs its own deletion, so one log shows both the order and the lifetime.
 * Rearranger changes the entity in the middle of a round to show whom that round still visits. The
 * last tests create message classes by name and check that a message's entity references go null
 * with the entity.
 */
#include "object/entity/message.h"

#include <gtest/gtest.h>

#include <functional>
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

// Runs a step of its own on its first message (a family of its own).
class Rearranger : public Component {
    YX_RTTI_DECLARE(Rearranger)
public:
    std::function<void()> onFirst;
    void HandleMessage(Message&) override {
        test::LogEvent("r.Message");
        // The step is moved out before it runs because it sends another message, which enters this
        // handler again; onFirst must be empty by then or the step would repeat itself without
        // end.
        if (auto step = std::move(onFirst)) {
            // A moved-from std::function is left in an unspecified state, so it is emptied
            // explicitly.
            onFirst = nullptr;
            step();
        }
    }
};
YX_RTTI_DEFINE(Rearranger, Component)

namespace {

using test::EventLog;
using Log = std::vector<std::string>;

// Derives from RTTIObject directly, so it shows that a recipient need be neither an entity nor a
// component.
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
    // The cast to Entity holds because the hook is installed only around a send to an entity. The
    // old hook is put back right after it.
    const MessageTraceHook previous = SetMessageTraceHook([](const Message&, const RTTIObject& recipient) {
        test::LogEvent(std::string("hook:") + static_cast<const Entity&>(recipient).CStr());
    });
    EventLog().clear();
    // The new message has no reference from the sender, so delivery ends with its deletion and
    // there is nothing to delete here.
    SendMessage(new ProbeMessage, entity);
    SetMessageTraceHook(previous);
    EXPECT_EQ(EventLog(), (Log{"hook:Target", "l1.Message", "l2.Message", "a.Message", "b.Message", "probe.Deleted"}));

    EXPECT_TRUE(entity->RemoveMessageListener(&l1));
    EXPECT_FALSE(entity->RemoveMessageListener(&l1));
    EventLog().clear();
    SendMessage(new ProbeMessage, entity);
    EXPECT_EQ(EventLog(), (Log{"l2.Message", "a.Message", "b.Message", "probe.Deleted"}));
}

TEST(Message, ARoundVisitsTheComponentsThereWereWhenItStarted) {
    test::TestWorld w;
    Entity* entity = w.Make("Target");
    auto* r = new Rearranger;
    test::TestCoA* a = test::MakeComponent<test::TestCoA>("a");
    entity->AddComponent(r);
    entity->AddComponent(a);
    entity->AddComponent(test::MakeComponent<test::TestCoB>("b"));
    // The first handler takes a out and puts c in, then sends a second
    // message, whose round sees the new list; the first round goes on with
    // the list it began with, less what left it.
    r->onFirst = [&] {
        // Takes a out before its turn in the running round, so it must not be called. The entity
        // no longer owns it, which is why the test deletes it at the end.
        entity->RemoveComponent(a);
        entity->AddComponent(test::MakeComponent<test::TestCamera>("c"));
        SendMessage(new ProbeMessage, entity);
    };
    EventLog().clear();
    SendMessage(new ProbeMessage, entity);
    Log deliveries;
    // Drops the added, removed and sibling notifications that the rearranging logs, leaving only
    // deliveries and deletions.
    for (const std::string& line : EventLog())
        if (line.ends_with(".Message") || line.ends_with(".Deleted"))
            deliveries.push_back(line);
    // The outer round starts with r, a, b. Inside r's handler the nested round visits r, b, c and
    // its message is deleted; then the outer round skips a, goes on to b and does not visit c,
    // which came after it started.
    EXPECT_EQ(deliveries,
              (Log{"r.Message", "r.Message", "b.Message", "c.Message", "probe.Deleted", "b.Message", "probe.Deleted"}));
    delete a;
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
        // The last event tells: a held message leaves t.Message there, a deleted one
        // probe.Deleted. The test for an empty log comes first because back() on an empty vector
        // is undefined.
        const bool deleted = !EventLog().empty() && EventLog().back() == "probe.Deleted";
        EXPECT_EQ(deleted, !c.held);
        if (c.held) {
            // Delivery leaves the count as the sender set it, so the single Release below is the
            // one that deletes.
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
        // Creation goes by text alone, so a message class without a registered factory would show
        // up here as null.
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
    // This message is not sent, so the test takes a reference itself and the Release at the end
    // deletes it.
    killed->AddRef();
    EXPECT_EQ(killed->GetEntity(), victim);
    EXPECT_TRUE(killed->IsA(Message::StaticType()));
    victim->Destroy();
    w.world.ProcessDestroyList();
    // The message names the victim twice, as payload and as subject, and neither keeps the entity
    // alive: both read null once it is gone.
    EXPECT_EQ(killed->victim.Get(), nullptr);
    EXPECT_EQ(killed->GetEntity(), nullptr);
    killed->Release();
}

}  // namespace
}  // namespace Yx
