/*
 * Keeps a process-wide table of resource types and answers lookups by id, name and extension.
 * Register fills in a descriptor, stores its pointer in the table and usually builds its extension
 * list; the other functions walk that table in id order. Signatures and the shared-name report
 * cover just the types registered by then, so they belong after the last registration. The
 * extension nodes are owned here and freed at shut-down, while the descriptors stay with their
 * owners and must outlive the table's use. Loading a loose file goes through the reader given at
 * registration.
 */
#include "resources/rs_descriptor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/c_text.h"
#include "core/hash_table.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/text/text_input_data_stream.h"
#include "platform/os/os_thread.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

constexpr uint32_t kMaxDescriptors = 256;
// Files below this size are read into a stack buffer.
constexpr uint32_t kStackReadBytes = 2047;

// An id is an index into byId, and slots from count upwards are null. Both tables hold pointers to
// the same descriptors.
struct Registry {
    uint32_t count = 0;
    Rs_Descriptor* byId[kMaxDescriptors] = {};
    HashTable<const char*, Rs_Descriptor*, TextHash, TextEqual> byName{kMEMTAG_RsrcSystem};
};

// A function-local static: registration from other static initialisers
// finds it constructed whatever the link order.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Puts a node in front of the current head. When memory runs out the item is dropped and the list
// stays intact.
void PushExtension(Rs_Descriptor& descriptor, const char* item, size_t length) {
    if (length > 0 && item[0] == '.') {
        ++item;
        --length;
    }
    auto* node = static_cast<RsExtensionNode*>(Memory::New(sizeof(RsExtensionNode), kMEMTAG_RsrcSystem));
    if (node == nullptr)
        return;
    // The node is built in raw memory, which is why Rs_FreeExtensionLists calls its destructor by
    // hand before Memory::Free.
    new (node)
        RsExtensionNode{String(item, int(length), kMEMTAG_RsrcSystem), &Rs_LoadLooseTextFile, descriptor.extensionList};
    descriptor.extensionList = node;
}

// For the name "Mesh" and the extensions ".msh,bin" the pushes are msh, bin, Mesh, so the list
// reads Mesh, bin, msh. Empty items between commas are skipped.
void BuildExtensionList(Rs_Descriptor& descriptor) {
    // Items go to the head: the list ends up as the name first, then the
    // extensions in reverse order.
    const char* text = descriptor.extensions != nullptr ? descriptor.extensions : "";
    while (true) {
        const char* comma = std::strchr(text, ',');
        const size_t length = comma != nullptr ? size_t(comma - text) : std::strlen(text);
        if (length > 0)
            PushExtension(descriptor, text, length);
        if (comma == nullptr)
            break;
        text = comma + 1;
    }
    PushExtension(descriptor, descriptor.name, std::strlen(descriptor.name));
}

}  // namespace

// Null text gives back start. From 0, "ab" gives 97 and then 97 * 31 + 98 = 3105; hashing "a" and
// continuing with "b" gives the same, so calls can be chained. The sum wraps at 32 bits, and the
// unsigned byte keeps the result independent of whether char is signed.
uint32_t Rs_Hash31(uint32_t start, const char* text) {
    uint32_t hash = start;
    for (const char* c = text; c != nullptr && *c != 0; ++c)
        hash = hash * 31u + uint8_t(*c);
    return hash;
}

Rs_Descriptor& Rs_Descriptor::Register(Rs_Descriptor& descriptor, RsAttributeListFn attributeList, RsWriterFn writer,
                                       RsReaderFn reader) {
    descriptor.attributeList = attributeList;
    descriptor.writer = writer;
    descriptor.reader = reader;
    descriptor.ready = descriptor.kind != kRsKindBinary;
    descriptor.signatureReady = false;
    // An object size of 16 and the name "ab" give (16 * 31 + 97) * 31 + 98 = 18481; a binary type
    // of that name starts from 0 and gets 3105. Changing either the size or the name of a
    // non-binary type changes its hash.
    descriptor.typeHash = Rs_Hash31(descriptor.kind == kRsKindBinary ? 0u : descriptor.objectSize, descriptor.name);
    descriptor.layoutSignature = 0;
    descriptor.boundThread[0] = descriptor.boundThread[1] = -1;
    descriptor.boundSemaphore = nullptr;

    Registry& registry = TheRegistry();
    // Id 255 is "none" in a row, so 255 types is the most a row can name.
    if (registry.count >= kRsNoDescriptorId) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_Descriptor::Register: '%s' refused, %u types are registered already",
                      descriptor.name, registry.count);
        // A refused descriptor keeps the fields set above but enters neither table and gets no
        // extension list, so no lookup finds it.
        descriptor.id = kRsNoDescriptorId;
        return descriptor;
    }
    descriptor.id = uint8_t(registry.count);
    registry.byId[registry.count++] = &descriptor;
    registry.byName.Set(descriptor.name, &descriptor);
    // The nodes load through the reader, so a type without one gets no list and is not found by
    // extension.
    if (reader != nullptr && !descriptor.Has(kRsFlagNoExtensionList))
        BuildExtensionList(descriptor);
    return descriptor;
}

// Register sets both words to -1, which cannot match, so a type has to be bound after it is
// registered.
bool Rs_Descriptor::IsBoundThread() const {
    return boundThread[1] == 0 && boundThread[0] == int32_t(OsCurrentThreadId());
}

// Sorting makes the signature independent of the order in which attributes are declared, while a
// renamed attribute or a changed class alters the hashed text. A type without attributes gets 0
// and is still marked ready.
void Rs_ComputeLayoutSignatures() {
    const Registry& registry = TheRegistry();
    for (uint32_t id = 0; id < registry.count; ++id) {
        Rs_Descriptor& descriptor = *registry.byId[id];
        const AttributeList* list = descriptor.attributeList != nullptr ? descriptor.attributeList() : nullptr;
        uint32_t hash = 0;
        if (list != nullptr) {
            std::vector<const Attribute*> sorted(list->begin(), list->end());
            std::sort(sorted.begin(), sorted.end(), [](const Attribute* a, const Attribute* b) {
                const uint32_t ha = Rs_Hash31(0, a->CStr());
                const uint32_t hb = Rs_Hash31(0, b->CStr());
                // Equal hashes fall through to the text comparison, so two different names that
                // collide still have a fixed order.
                if (ha != hb)
                    return ha < hb;
                return std::strcmp(a->CStr(), b->CStr()) < 0;  // bytes as unsigned, as strcmp compares
            });
            // The class name and attribute name run on without a separator: class "f" and name "x"
            // give 102 and then 102 * 31 + 120 = 3282, which the next attribute continues from.
            for (const Attribute* attribute : sorted)
                hash = Rs_Hash31(Rs_Hash31(hash, attribute->ClassName()), attribute->CStr());
        }
        descriptor.layoutSignature = hash;
        descriptor.signatureReady = true;
    }
}

uint32_t Rs_DescriptorCount() { return TheRegistry().count; }

// At most 255 types are registered, so kRsNoDescriptorId is out of range and gives null.
Rs_Descriptor* Rs_GetDescriptor(uint32_t id) { return id < TheRegistry().count ? TheRegistry().byId[id] : nullptr; }

Rs_Descriptor* Rs_FindDescriptor(const char* typeName) {
    if (typeName == nullptr)
        return nullptr;
    Rs_Descriptor** found = TheRegistry().byName.Find(typeName);
    return found != nullptr ? *found : nullptr;
}

namespace {

// The names a type claims: its type name and its extensions.
Array<String> ClaimedNames(const Rs_Descriptor& descriptor) {
    // Reads the extension text rather than the node list, so types that have no list are compared
    // too.
    Array<String> names(kMEMTAG_RsrcSystem);
    names.PushBack(String(descriptor.name, -1, kMEMTAG_RsrcSystem));
    const char* text = descriptor.extensions != nullptr ? descriptor.extensions : "";
    while (*text != 0) {
        const char* comma = std::strchr(text, ',');
        size_t length = comma != nullptr ? size_t(comma - text) : std::strlen(text);
        const char* item = text;
        if (length > 0 && item[0] == '.') {
            ++item;
            --length;
        }
        // A bare "*" is left out here, although BuildExtensionList keeps it as an ordinary item.
        if (length > 0 && !(length == 1 && item[0] == '*'))
            names.PushBack(String(item, int(length), kMEMTAG_RsrcSystem));
        if (comma == nullptr)
            break;
        text = comma + 1;
    }
    return names;
}

bool Claims(const Array<String>& names, const String& name) {
    for (const String& claimed : names)
        if (StrIEquals(claimed.CStr(), name.CStr()))
            return true;
    return false;
}

}  // namespace

// second starts above first, so a pair is met once and no type is compared with itself. The unit
// is a pair and a name: one name claimed by three types gives three visits.
void Rs_ForEachSharedName(Rs_SharedNameVisitor visit, void* context) {
    const Registry& registry = TheRegistry();
    for (uint32_t first = 0; first < registry.count; ++first) {
        const Array<String> names = ClaimedNames(*registry.byId[first]);
        for (uint32_t second = first + 1; second < registry.count; ++second) {
            const Array<String> others = ClaimedNames(*registry.byId[second]);
            for (uint32_t i = 0; i < names.Count(); ++i) {
                // Once per name, where a type lists it twice.
                bool earlier = false;
                // A type called "mesh" that also lists "Mesh" has the name twice; the second is
                // skipped because an earlier entry matches.
                for (uint32_t j = 0; j < i && !earlier; ++j)
                    earlier = StrIEquals(names[j].CStr(), names[i].CStr());
                if (!earlier && Claims(others, names[i]))
                    visit(context, *registry.byId[first], *registry.byId[second], names[i]);
            }
        }
    }
}

uint32_t Rs_ReportSharedNames() {
    uint32_t shared = 0;
    // The lambda captures nothing, as it must to become a plain function pointer, so the counter
    // travels through context.
    Rs_ForEachSharedName(
        [](void* context, const Rs_Descriptor& first, const Rs_Descriptor& second, const String& name) {
            ++*static_cast<uint32_t*>(context);
            Trace::Printf(TT_Resource, TL_Error,
                          "Resource types '%s' and '%s' both claim the name '%s': loads of it reach one of them only",
                          first.name, second.name, name.CStr());
        },
        &shared);
    return shared;
}

// Results are added to what out already holds. Nodes have lost a leading dot, so ask for "msh"
// rather than ".msh". The type name is in the list as well and matches too.
void Rs_FindDescriptorsByExtension(Array<Rs_Descriptor*>& out, const char* extension) {
    const Registry& registry = TheRegistry();
    for (uint32_t id = 0; id < registry.count; ++id) {
        Rs_Descriptor* descriptor = registry.byId[id];
        for (const RsExtensionNode* node = descriptor->extensionList; node != nullptr; node = node->next) {
            if (StrIEquals(node->extension.CStr(), extension)) {
                out.PushBack(descriptor);
                break;
            }
        }
    }
}

// Replaces the content of out. The text shows the built list, for example "Mesh,bin,msh", not the
// original extensions string.
void Rs_GetExtensionListText(const Rs_Descriptor& descriptor, String& out) {
    out.Clear();
    for (const RsExtensionNode* node = descriptor.extensionList; node != nullptr; node = node->next) {
        if (node != descriptor.extensionList)
            out.AppendChar(',');
        out.AppendString(node->extension);
    }
}

void Rs_FreeExtensionLists() {
    const Registry& registry = TheRegistry();
    for (uint32_t id = 0; id < registry.count; ++id) {
        RsExtensionNode* node = registry.byId[id]->extensionList;
        // The list is detached before its nodes are freed, so later walks find it empty. No other
        // thread may be walking it at this time.
        registry.byId[id]->extensionList = nullptr;
        while (node != nullptr) {
            // The link is read before the node is destroyed.
            RsExtensionNode* next = node->next;
            node->~RsExtensionNode();
            Memory::Free(node);
            node = next;
        }
    }
}

void* Rs_LoadLooseTextFile(const char* path, const Rs_Descriptor& descriptor, const RsMungeParams*, RsMungeHelper*) {
    if (descriptor.reader == nullptr)
        return nullptr;
    File* file = File::Open(path, File::kRead | File::kShareRead);
    if (file == nullptr)
        return nullptr;
    const int64_t size = file->GetSize();
    char stackBuffer[kStackReadBytes + 1];
    char* buffer = stackBuffer;
    // The read takes a 32-bit count, and the buffer needs one byte more for the terminator. An
    // unknown size, given as a negative number, is turned away here as well.
    if (size < 0 || size > int64_t(UINT32_MAX - 1)) {
        delete file;
        return nullptr;
    }
    // 2046 bytes still fit the stack buffer with their terminator; from 2047 on the heap is used.
    if (size >= int64_t(kStackReadBytes))
        buffer = static_cast<char*>(Memory::New(size_t(size) + 1, kMEMTAG_RsrcSystem));
    void* instance = nullptr;
    if (buffer != nullptr) {
        const int64_t got = file->ReadNow(buffer, uint32_t(size));
        // A short read skips the reader, so partly read text is not parsed and the result is null.
        if (got == size) {
            buffer[size] = 0;
            TextInputDataStream stream(buffer, size_t(size));
            if (!descriptor.reader(&instance, stream))
                Trace::Printf(TT_Resource, TL_Error, "Rs_LoadLooseTextFile: '%s' is not a valid %s", path,
                              descriptor.name);
        }
        // The stream was given this buffer, so it is freed only after the reader is done and the
        // stream has gone out of scope.
        if (buffer != stackBuffer)
            Memory::Free(buffer);
    }
    delete file;
    return instance;
}

}  // namespace Yx
