/*
 * Checks the modifier that writes a texture reference into an object's attribute, using a small
 * reflected target with one texture slot and one float. An unbound modifier acts as a description:
 * Bind looks up its attribute name in the target's attribute list and returns a separate copy for
 * the caller to delete, or null when it can't bind. Apply on such a copy writes the reference,
 * while Apply on the description leaves the object alone. The type is also found by name in the
 * registry and read from text.
 */
#include "render/device/texture_attribute_modifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/memory.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {
namespace {

// A target with a texture slot and a number.
class TamTarget : public RTTIObject {
    YX_RTTI_DECLARE(TamTarget)
public:
    static const AttributeList& GetAttributeList();
    TextureRef diffuse;
    float gloss = 0.5f;
};
YX_RTTI_DEFINE(TamTarget, RTTIObject)

const AttributeList& TamTarget::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TamTarget, RTTIObject>([](AttributeDeclarer<TamTarget>& d) {
        d.Member("DiffuseTexture", &TamTarget::diffuse);
        d.Member("Gloss", &TamTarget::gloss);
    });
}

// Deletes a bound copy through its base pointer, the type in which Bind's result is held here.
struct Deleter {
    void operator()(AttributeModifier* m) const { delete m; }
};
using Bound = std::unique_ptr<AttributeModifier, Deleter>;

TEST(TextureAttributeModifier, TypeAndAttributes) {
    const RTTIType* type = TypeRegistry::FindByName("TextureAttributeModifier");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, &TextureAttributeModifier::StaticType());
    EXPECT_EQ(type->Parent(), &AttributeModifier::StaticType());
    EXPECT_EQ(type->MemoryTag(), uint32_t(kMEMTAG_Object));
    std::unique_ptr<RTTIObject> made(type->CreateInstance());
    ASSERT_NE(RTTICast<TextureAttributeModifier>(made.get()), nullptr);
    EXPECT_EQ(&made->GetType(), type);

    const AttributeList& list = TextureAttributeModifier::GetAttributeList();
    // The list holds the base's attributes plus one, so the names looked up below are mostly
    // inherited.
    EXPECT_EQ(list.Count(), AttributeModifier::GetAttributeList().Count() + 1);
    for (const char* name : {"AttributeName", "ModifierMode", "AnimationMode", "Curve", "Rate", "Value"})
        EXPECT_NE(list.FindByName(Name::Intern(name)), nullptr) << name;
}

TEST(TextureAttributeModifier, BindCopiesAndApplyWritesTheReference) {
    const AttributeList& target = TamTarget::GetAttributeList();
    TextureAttributeModifier modifier;
    modifier.SetValue(TextureRef(0x40));
    // Specular isn't declared by the target, and Gloss is a float rather than a texture reference,
    // so neither can be bound.
    for (const char* wrong : {"Specular", "Gloss", ""}) {
        modifier.SetAttributeName(Name::Intern(wrong));
        EXPECT_EQ(Bound(modifier.Bind(target)), nullptr) << wrong;
    }

    modifier.SetAttributeName(Name::Intern("DiffuseTexture"));
    modifier.SetRate(5.0f);  // changes nothing in what is written
    modifier.SetAnimationMode(kAAM_Loop);
    const Bound first(modifier.Bind(target));
    // Binding twice from one description has to give two blocks, because each holder deletes its
    // own.
    const Bound second(modifier.Bind(target));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(Memory::BlockTag(first.get()), uint32_t(kMEMTAG_Attribute));
    EXPECT_NE(RTTICast<TextureAttributeModifier>(first.get()), nullptr);

    TamTarget object;
    modifier.Apply(&object);  // the description stays unbound
    EXPECT_FALSE(object.diffuse.IsValid());
    first->Update(1.0f);
    first->Apply(&object);
    EXPECT_EQ(object.diffuse.Value(), 0x40u);
    EXPECT_EQ(object.gloss, 0.5f);

    // A modifier read with only its attribute name writes the null reference.
    const std::string text = "TextureAttributeModifier { AttributeName = DiffuseTexture; }";
    TextInputDataStream in(text.c_str(), text.size());
    TextureAttributeModifier* read = nullptr;
    ASSERT_TRUE(ReadObject(in, read));
    std::unique_ptr<TextureAttributeModifier> owned(read);
    const Bound clearing(read->Bind(target));
    ASSERT_NE(clearing, nullptr);
    // The slot still holds 0x40 from the earlier Apply, so an invalid reference afterwards shows
    // that null was really written.
    clearing->Apply(&object);
    EXPECT_FALSE(object.diffuse.IsValid());
}

}  // namespace
}  // namespace Yx
