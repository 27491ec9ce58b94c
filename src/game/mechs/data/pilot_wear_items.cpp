/*
 * Registers the five pilot wear kinds with reflection and supplies their attribute lists. Each
 * GetAttributeList hands a callback to its own static holder; the callback declares the shared
 * wear fields through one helper and then the fields particular to that kind, if it has some.
 */
#include "game/mechs/data/pilot_wear_items.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

namespace {

// The four fields every wear kind declares first, with its help texts.
template <class C>
void DeclareWearFields(AttributeDeclarer<C>& d, const char* meshSetHelp, const char* jointHelp) {
    // C is the concrete kind although the fields live in PilotWearItem: that base declares no
    // attribute list, so no kind could inherit these entries from it.
    d.Member("MeshSet", &C::meshSet).SetDescription(meshSetHelp);
    d.Member("Joint", &C::joint).SetDescription(jointHelp);
    // The default repeats the member's initializer in the header. Change both together, or a newly
    // made item no longer matches its declared default.
    d.Member("PosOffset", &C::posOffset)
        .SetDefault(Any::MakeVec3(vec3(0.0f, 0.0f, 0.0f)))
        .SetDescription("Positional offset");
    d.Member("RotOffset", &C::rotOffset)
        .SetDefault(Any::MakeVec3(vec3(0.0f, 0.0f, 0.0f)))
        .SetDescription("Rotational offset in euler angles");
}

}  // namespace

// MechItem is named as the parent, skipping PilotWearItem, which has no reflected type of its own.
// Code that wants the shared fields must therefore test for a concrete kind such as Hat, not for
// PilotWearItem.
YX_RTTI_DEFINE(Head, MechItem)
YX_RTTI_DEFINE(Hat, MechItem)
YX_RTTI_DEFINE(Jacket, MechItem)
YX_RTTI_DEFINE(Pants, MechItem)
YX_RTTI_DEFINE(Accessory, MechItem)

const AttributeList& Head::GetAttributeList() {
    // The holder is static because the list is returned by reference and must outlive the call.
    static AttributeListHolder holder;
    return holder.Get<Head, MechItem>([](AttributeDeclarer<Head>& d) {
        DeclareWearFields(d, "The head mesh set", "The head joint");
        d.Member("Type", &Head::type)
            .SetDefault(Any::Make(kHDT_None))
            .SetDescription("Enumeration of which character's head this driver is using");
    });
}

const AttributeList& Hat::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Hat, MechItem>([](AttributeDeclarer<Hat>& d) {
        DeclareWearFields(d, "The hat's mesh set", "The hat joint");
        // The salute animations come before the two fields declared first.
        d.Member("SaluteAnim", &Hat::saluteAnim).SetDescription("The salute animation this hat unlocks");
        d.Member("AltSaluteAnim", &Hat::altSaluteAnim).SetDescription("The salute animation this hat unlocks");
        // Skinned and Achievement come first in the class but last here, so the declared order
        // does not follow the member order.
        d.Member("Skinned", &Hat::skinned)
            .SetDefault(Any::Make(false))
            .SetDescription("Whether or not to skin the accessory");
        d.Member("Achievement", &Hat::achievement)
            .SetDefault(Any::Make(kACHV_DEFAULT))
            .SetDescription("The achievement this hat unlocks with the corresponding jacket");
    });
}

const AttributeList& Jacket::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Jacket, MechItem>([](AttributeDeclarer<Jacket>& d) {
        DeclareWearFields(d, "The jackets's mesh set", "The jacket joint");
        d.Member("Achievement", &Jacket::achievement)
            .SetDefault(Any::Make(kACHV_DEFAULT))
            .SetDescription("The achievement this jacket unlocks with the corresponding hat");
    });
}

// Pants adds no field, yet needs its own list for its help texts. As MechItemSubClass has no value
// for pants or accessories, the reflected type is what tells these two kinds apart.
const AttributeList& Pants::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Pants, MechItem>(
        [](AttributeDeclarer<Pants>& d) { DeclareWearFields(d, "The pants mesh set", "The pants joint"); });
}

const AttributeList& Accessory::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Accessory, MechItem>(
        [](AttributeDeclarer<Accessory>& d) { DeclareWearFields(d, "The accessory mesh set", "The accessory joint"); });
}

}  // namespace Yx
