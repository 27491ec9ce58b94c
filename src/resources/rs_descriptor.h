// Rs_Descriptor: the static record of one resource type (names, extensions,
// manager, behaviour flags, data version), and the registry that gives each
// registered type a small id in registration order.
//
// Descriptors are registered from static initialisers of the subsystems that
// own their types and live for the whole process. Registration runs before
// main on one thread; lookups afterwards are read-only and may come from any
// thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class AttributeList;
class RsManager;
class RsMungeHelper;
class RsMungeParams;
class RTTIObject;
class TextInputDataStream;
class TextOutputDataStream;
struct Rs_Descriptor;

// Category bits.
enum : uint32_t {
    kRsCategoryRender = 1,
    kRsCategoryGameData = 2,
    kRsCategoryWorld = 4,
    kRsCategoryAnimation = 8,
    kRsCategoryAudio = 16,
    kRsCategoryUi = 32,
};

// Behaviour flags.
enum : uint32_t {
    // Clumps' IsReady skips the type; with 0x100 their Prefetch does too.
    kRsFlagOptional = 0x1,
    kRsFlagNoCacheRead = 0x2,
    kRsFlagNoCacheWrite = 0x8,
    kRsFlagManagerBuffers = 0x10,
    kRsFlagConstructOnResourceThread = 0x20,
    kRsFlagNoExtensionList = 0x40,
    kRsFlagBoundThread = 0x80,
    kRsFlagUnloadUnreferenced = 0x100,
    kRsFlagLooseFiles = 0x400,
    kRsFlagReaderCreates = 0x800,
    kRsFlagPlaceholder = 0x1000,
    kRsFlagReloadLocked = 0x2000,
    kRsFlagReadEvents = 0x4000,
};

enum RsKind : uint32_t {
    kRsKindTextRecord = 0,
    kRsKindPhysicsKit = 1,
    kRsKindBinary = 2,
};

// The reflected attributes of an instance class.
using RsAttributeListFn = const AttributeList* (*)();
using RsWriterFn = bool (*)(const void* object, TextOutputDataStream& stream);
// Reads into *holder; creates the instance when *holder is null.
using RsReaderFn = bool (*)(void** holder, TextInputDataStream& stream);
// Loads a loose source file at an absolute path; null when it cannot. When
// munging, the asset's parameters (may be null) and its helper (null for a
// plain loose file) come along.
using RsLooseLoaderFn = void* (*)(const char* path, const Rs_Descriptor& descriptor, const RsMungeParams* params,
                                  RsMungeHelper* helper);

struct RsExtensionNode {
    String extension;
    RsLooseLoaderFn loader;
    RsExtensionNode* next;
};

inline constexpr uint8_t kRsNoDescriptorId = 255;

struct Rs_Descriptor {
    // Filled statically.
    const char* name;
    const char* extensions;  // comma-separated; a leading '.' of an item is ignored
    const char* description;
    // Declared per type, never sizeof: it seeds the type hash, which must not
    // change between builds.
    uint32_t objectSize;
    uint32_t categories;
    uint32_t flags;
    uint32_t version;
    RsKind kind;
    RsManager* manager;

    // Set by Register.
    RsAttributeListFn attributeList = nullptr;
    RsWriterFn writer = nullptr;
    RsReaderFn reader = nullptr;
    bool signatureReady = false;
    bool ready = false;
    uint8_t id = kRsNoDescriptorId;
    uint32_t typeHash = 0;
    uint32_t layoutSignature = 0;
    int32_t boundThread[2] = {-1, -1};
    void* boundSemaphore = nullptr;
    RsExtensionNode* extensionList = nullptr;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    // True on the thread bound to construct and destroy this type's objects:
    // its id in the first word and 0 in the second.
    bool IsBoundThread() const;

    // Registers the descriptor under the next id and answers it. A 256th
    // registration is refused with an error: rows keep ids in 8 bits and 255
    // means none (the descriptor then keeps id 255).
    static Rs_Descriptor& Register(Rs_Descriptor& descriptor, RsAttributeListFn attributeList, RsWriterFn writer,
                                   RsReaderFn reader);
};

// Computes every registered descriptor's layout signature from its
// attributes (sorted by the x31 hash of their names, then by name): the
// x31 hash over each attribute's class name and then its name. Once at
// resource-system start, after every type registered.
void Rs_ComputeLayoutSignatures();

// The x31 text hash (h = h * 31 + byte, bytes unsigned) continuing from start.
uint32_t Rs_Hash31(uint32_t start, const char* text);

// The registry: count, descriptors by id, descriptors by type name.
uint32_t Rs_DescriptorCount();
Rs_Descriptor* Rs_GetDescriptor(uint32_t id);
Rs_Descriptor* Rs_FindDescriptor(const char* typeName);

// Appends every descriptor whose extension list holds extension (without
// regard to case), once each, in id order.
void Rs_FindDescriptorsByExtension(Array<Rs_Descriptor*>& out, const char* extension);
// The extension list joined with ",", in list order.
void Rs_GetExtensionListText(const Rs_Descriptor& descriptor, String& out);
// Calls visit once for every name that two registered types both claim: a
// type name or an extension of their lists ("*" aside), compared without
// regard to case, in id order. Registration itself checks nothing: it runs
// before logging is safe.
using Rs_SharedNameVisitor = void (*)(void* context, const Rs_Descriptor& first, const Rs_Descriptor& second,
                                      const String& name);
void Rs_ForEachSharedName(Rs_SharedNameVisitor visit, void* context);
// Logs every shared name once with TL_Error and answers how many; the
// resource system's start calls it, after static initialisation.
uint32_t Rs_ReportSharedNames();
// Frees every extension list (application shut-down).
void Rs_FreeExtensionLists();

// The loose-file loader of every extension node: reads the whole file as
// text data through the descriptor's reader. Null when it cannot be opened.
void* Rs_LoadLooseTextFile(const char* path, const Rs_Descriptor& descriptor, const RsMungeParams* params = nullptr,
                           RsMungeHelper* helper = nullptr);

}  // namespace Yx
