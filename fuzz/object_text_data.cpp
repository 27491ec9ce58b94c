// Fuzz target of the text data reader: any input is read as a typed record
// and compiled as a record of any reflected type. Neither may crash, read
// past the input or leak; a record that reads must write text that reads
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/hash_table.h"
#include "core/trace.h"
#include "core/tuple.h"
#include "core/vec3.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_value.h"

namespace Yx {

// A record of the value kinds, which can also hold more of itself.
class FuzzRecord : public RTTIObject {
    YX_RTTI_DECLARE(FuzzRecord)
public:
    // Hands the same list out on every call; the holder is static because the caller gets a
    // reference that must outlive the call.
    static const AttributeList& GetAttributeList();
    // The record owns its child and its children, so deleting one frees everything nested below
    // it. Null entries are harmless, as deleting null does nothing.
    ~FuzzRecord() override {
        delete child;
        for (FuzzRecord* element : children)
            delete element;
    }
    float f = 0.0f;
    int32_t i = 0;
    uint64_t u = 0;
    bool b = false;
    Name name;
    String text;
    vec3 v;
    Tuple<Name, float, int32_t> tuple;
    Array<int32_t> ints;
    HashTable<Name, float> table;
    float modes[3] = {};
    AttributeModifierMode mode = kAMM_Set;
    AttributeCurve curve;
    FuzzRecord* child = nullptr;
    Array<FuzzRecord*> children;
};

YX_RTTI_DEFINE(FuzzRecord, RTTIObject)

const AttributeList& FuzzRecord::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FuzzRecord, RTTIObject>([](AttributeDeclarer<FuzzRecord>& d) {
        d.Member("F", &FuzzRecord::f);
        d.Member("I", &FuzzRecord::i);
        d.Member("U", &FuzzRecord::u);
        d.Member("B", &FuzzRecord::b);
        d.Member("Name", &FuzzRecord::name);
        d.Member("Text", &FuzzRecord::text);
        d.Member("V", &FuzzRecord::v);
        d.Member("Tuple", &FuzzRecord::tuple);
        d.Member("Ints", &FuzzRecord::ints);
        d.Member("Table", &FuzzRecord::table);
        d.FixedArray("Modes", &FuzzRecord::modes, &typeid(AttributeModifierMode));
        d.Member("Mode", &FuzzRecord::mode);
        d.Member("Curve", &FuzzRecord::curve);
        d.OwnedObject("Child", &FuzzRecord::child);
        d.Member("Children", &FuzzRecord::children);
    });
}

}  // namespace Yx

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    // A static initialiser runs on the first input only, so the core types are registered once,
    // before anything is read.
    static const bool quiet = [] {
        Trace::SetDebugOutput(false);
        RegisterCoreTypes();
        return true;
    }();
    (void)quiet;
    const char* text = reinterpret_cast<const char*>(data);

    TextInputDataStream stream(text, size);
    // Starts null and is deleted whatever the read returns, so a record left by a read that failed
    // part way is freed too.
    RTTIObject* object = nullptr;
    // A read can succeed and still give no object; there is then nothing to write back.
    if (ReadObject(stream, object) && object != nullptr) {
        TextOutputDataStream out;
        WriteRTTIObject(out, object);
        // This stream is given a pointer to the text held by out, so out has to stay in scope
        // until the second read ends. Only the success of that read is checked; the two texts are
        // not compared.
        TextInputDataStream again(out.Text().CStr(), out.Text().Length());
        RTTIObject* copy = nullptr;
        if (!ReadObject(again, copy))
            std::abort();
        delete copy;
    }
    delete object;

    // A new stream starts at the first byte again, whatever the read above consumed.
    TextInputDataStream compiledStream(text, size);
    CompiledAttributes record;
    if (CompiledAttributes::Read(&RTTIObject::StaticType(), compiledStream, record, typeid(RTTIObject)) &&
        record.Type() != nullptr) {
        RTTIObject* made = record.Type()->CreateInstance();
        // A type may give no instance; the attributes are then not applied, and the delete below
        // does nothing.
        if (made != nullptr)
            CompiledAttributes::Apply(made, record);
        delete made;
    }
    return 0;
}
