// The combat messages: their construction, their detail names with the
// named entity present and gone, delivery, the factory's defaults and the
// weapon message's text form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "game/combat/combat_messages.h"
#include "game/combat/test_damageable_fixture.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

// Hears every message delivered to the entity it listens to.
class MessageLog : public RTTIObject {
public:
    // The test keeps no reference to a message it sends, so what it needs is copied out here: the
    // type's name for each message heard, and for a damage message the two entity handles.
    void HandleMessage(Message& message) override {
        heard.push_back(message.GetType().CStr());
        if (const auto* damage = RTTICast<DamageMessage>(&message)) {
            attacker = damage->attacker.Handle();
            source = damage->source.Handle();
        }
    }
    std::vector<std::string> heard;
    EntityHandle attacker = 0;
    EntityHandle source = 0;
};

// Adds nothing to the damageable fixture; the alias gives these tests their own suite name.
class CombatMessages : public test::DamageableFixture {};

// The first and last constructor arguments, attacker and source, are null here. They must reach
// the listener as kNoEntity, and must not keep the message from its receiver.
TEST_F(CombatMessages, ADamageMessageWithoutAttackerOrSourceIsStillDelivered) {
    Entity* victim = Make("Victim", nullptr);
    MessageLog log;
    victim->AddMessageListener(&log);
    SendMessage(new DamageMessage(nullptr, victim, victim, 5.0f, kDAMAGE_Ranged, vec3(1, 0, 0), nullptr), victim);
    // Comparing the whole list also fails on a second delivery or on a message of some other type.
    EXPECT_EQ(log.heard, std::vector<std::string>{"DamageMessage"});
    EXPECT_EQ(log.attacker, kNoEntity);
    EXPECT_EQ(log.source, kNoEntity);
    // The victim was given the log's address and is not deleted in this test, so the log is
    // withdrawn before it goes out of scope.
    victim->RemoveMessageListener(&log);
}

// The detail names: the source's and the weapon's prototype names, the
// victim's name; the empty name once that entity is gone.
TEST_F(CombatMessages, DetailNamesNameTheirEntityAndNothingOnceItIsGone) {
    // The entity is an argument of make, because each row needs one of its own: the loop deletes
    // it halfway through the row.
    struct Row {
        const char* message;
        std::function<Message*(Entity* named)> make;
        const char* expected;
    };
    // Each message takes the named entity in a different place: the damage message as its source
    // in the last argument, the killing blow as a bare victim handle, the fired shot as its weapon
    // in the first.
    const Row rows[] = {
        {"DamageMessage",
         [](Entity* named) { return new DamageMessage(nullptr, nullptr, nullptr, 1, kDAMAGE_None, vec3(), named); },
         "Named"},
        {"KillingBlowMessage",
         [](Entity* named) { return new KillingBlowMessage(nullptr, kNoEntity, named->Handle()); }, "Named"},
        {"FiredWeaponMessage",
         [](Entity* named) { return new FiredWeaponMessage(named, nullptr, nullptr, nullptr, vec3(), vec3()); },
         "Named"},
    };
    for (const Row& row : rows) {
        Entity* named = Make("Named", nullptr);
        Message* message = row.make(named);
        // This is the test's own hold on the message, kept across the deletion of the entity and
        // given back by Release at the end of the row.
        message->AddRef();
        EXPECT_STREQ(message->GetDetailName().CStr(), row.expected) << row.message;
        // The message outlives the entity it names. The same question is asked before and after
        // the deletion, so a name remembered from the first answer would fail the second check.
        delete named;
        EXPECT_TRUE(message->GetDetailName().IsEmpty()) << row.message;
        message->Release();
    }
}

// A message made by name answers its type record and the factory's
// defaults; one made in code answers its class.
TEST_F(CombatMessages, MessagesMadeByNameAnswerTheirRecordWithTheDefaults) {
    // Every name goes through the same checks: made by the factory, answering the record it was
    // made from, directly below Message, without an entity and with no references.
    for (const char* name :
         {"DamageMessage", "KillingBlowMessage", "KnockedSomeoneDownMessage", "UnitDied", "AvatarTookDamage",
          "FiredWeaponMessage", "RangedShotHitTargetMessage", "RangedShotMissedTargetMessage", "SoundMessage"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(&object->GetType(), object->CreatingType()) << name;
        EXPECT_STREQ(object->GetType().Parent()->CStr(), "Message") << name;
        auto* message = RTTICast<Message>(object);
        ASSERT_NE(message, nullptr) << name;
        EXPECT_EQ(message->GetEntityHandle(), kNoEntity) << name;
        // A count of 0 means nobody holds the object yet, so the plain delete below ends it
        // without a Release.
        EXPECT_EQ(message->RefCount(), 0) << name;
        delete object;
    }
    auto* damage = RTTICast<DamageMessage>(TypeRegistry::CreateDataObject("DamageMessage"));
    EXPECT_EQ(damage->amount, 0.0f);
    EXPECT_EQ(damage->damageType, kDAMAGE_None);
    // The default direction is the unit vector along y, not a zero vector.
    EXPECT_EQ(damage->direction, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(damage->attacker.Handle(), kNoEntity);
    delete damage;
    auto* sound = RTTICast<SoundMessage>(TypeRegistry::CreateDataObject("SoundMessage"));
    // The four words joined by OR give 0 only when each of them is 0.
    EXPECT_EQ(sound->payload[0] | sound->payload[1] | sound->payload[2] | sound->payload[3], 0u);
    delete sound;

    // Made directly and not by the factory, the message has no creating type, and GetType falls
    // back on the record of its class.
    KillingBlowMessage made(nullptr, kNoEntity, kNoEntity);
    EXPECT_EQ(made.CreatingType(), nullptr);
    EXPECT_EQ(&made.GetType(), &KillingBlowMessage::StaticType());
}

// Only the weapon message has fields in text, in its order; entity fields
// are written as names and read back as the same entities.
TEST_F(CombatMessages, TheWeaponMessageIsWrittenAndReadBackByEntityName) {
    EXPECT_TRUE(DamageMessage::StaticType().GetAttributeList().IsEmpty());
    const AttributeList& list = FiredWeaponMessage::GetAttributeList();
    ASSERT_EQ(list.Count(), 5u);
    const char* const order[] = {"Weapon", "Target", "Projectile", "FirePosition", "TargetPosition"};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(list[i]->CStr(), order[i]);

    Entity* gun = Make("Gun", nullptr);
    Entity* target = Make("Mark", nullptr);
    // These names are what Lookup hands to the writer and what Resolve searches for when the text
    // is read, so the two entities must have different ones.
    gun->SetName(Name::Intern("Gun"));
    target->SetName(Name::Intern("Mark"));
    struct Names {
        // The context is the world passed along with the function. An unknown name gives kNoEntity
        // and is reported as a failure.
        static bool Resolve(void* self, const Name& name, int32_t& handle) {
            handle = static_cast<EntityWorld*>(self)->EntityNames().FindHandle(name);
            return handle != kNoEntity;
        }
        static bool Lookup(void*, int32_t handle, Name& name) {
            // An entity that is gone peeks as null; the lookup then fails and leaves the caller's
            // name untouched.
            const Entity* entity = EntityRef::FromHandle(handle).Peek();
            if (entity == nullptr)
                return false;
            name = entity->GetName();
            return true;
        }
    };
    // Both setters return the function and context that were in place, and the end of the test
    // installs them again. The lookup needs no context, as a handle alone leads to its entity.
    const auto previousResolver = SetEntityHandleResolver(&Names::Resolve, &world);
    const auto previousLookup = SetEntityNameLookup(&Names::Lookup, nullptr);

    // A hitscan shot: no projectile.
    FiredWeaponMessage shot(gun, gun, target, nullptr, vec3(1, 2, 3), vec3(4, 5, 6));
    EXPECT_EQ(shot.projectile.Handle(), kNoEntity);
    TextOutputDataStream out;
    ASSERT_TRUE(WriteAttributes(out, &shot, list));
    // The written fields are wrapped in braces by hand to form the block that the reader is given.
    const std::string text = std::string("{ ") + out.Text().CStr() + " }";
    EXPECT_NE(text.find("Gun"), std::string::npos) << text;
    // A missing "Weapon" fails here too: find then answers npos, the largest value there is.
    EXPECT_LT(text.find("Weapon"), text.find("Target")) << text;

    FiredWeaponMessage back;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadAttributes(in, &back, list)) << text;
    EXPECT_EQ(back.weapon.Handle(), gun->Handle());
    EXPECT_EQ(back.target.Handle(), target->Handle());
    // The absent projectile must come through the text as no entity and must not make the read
    // fail.
    EXPECT_EQ(back.projectile.Handle(), kNoEntity);
    EXPECT_EQ(back.firePosition, vec3(1, 2, 3));
    EXPECT_EQ(back.targetPosition, vec3(4, 5, 6));
    SetEntityNameLookup(previousLookup.function, previousLookup.context);
    SetEntityHandleResolver(previousResolver.function, previousResolver.context);
}

}  // namespace
}  // namespace Yx
