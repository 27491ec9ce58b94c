/*
 * Turns munged payloads into textures, and textures back into placeholders or payloads, and
 * describes the munging records to reflection. A load reads a fresh texture through the graphics
 * manager, exchanges its contents with the record the row already holds and passes the leftovers
 * to DestroyObject, so pointers to that record stay good across a reload. Device objects leave
 * through the registry's release queues. The graphics manager and the resource system are looked
 * up at each use and may be absent, so both are tested for null.
 */
#include "render/device/texture_rs_mgr.h"

#include <cstring>

#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh_rs_mgr.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

String WithBackslashes(const String& text) {
    String copy;
    copy.Reserve(text.Length());
    for (uint32_t i = 0; i < text.Length(); ++i)
        copy.AppendChar(text[i] == '/' ? '\\' : text[i]);
    return copy;
}

// Falls back to a literal without a resource system as well as for a row without a name, so the %s
// in the log calls never gets null.
const char* TextureName(uint32_t row) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const char* name = resources != nullptr ? resources->GetName(row) : nullptr;
    return name != nullptr ? name : "(unnamed)";
}

// The object the row holds (placeholder or not), or null.
Texture* RowObject(uint32_t row) {
    // The lowest bit of the instance word is not part of the address and is masked off: 0x5001
    // gives the record at 0x5000. Without a resource system the word is 0, which comes out as
    // null.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const uintptr_t word = resources != nullptr ? resources->InstanceWord(row) : 0;
    return reinterpret_cast<Texture*>(word & ~uintptr_t(1));
}

}  // namespace

// ---- The reflected records

YX_RECORD_DEFINE(TextureRsMgr::TextureParams)
YX_RECORD_DEFINE(TextureRsMgr::Tweak)
YX_RECORD_DEFINE(TextureRsMgr::TexturePtrData)
YX_RTTI_DEFINE(TextureRsMgr::MungeParams, RsMungeParams)

namespace {

// The twelve parameter attributes over a TextureParams placed base bytes
// into the class C that declares them.
template <class C>
void DeclareTextureParams(AttributeDeclarer<C>& d, size_t base) {
    using P = TextureRsMgr::TextureParams;
    // Shifts each member's offset within TextureParams by base, so one list of declarations serves
    // two classes. With base 16, a member 8 bytes into the record is found at byte 24 of C; a
    // wrong base would reach neighbouring fields.
    const auto at = [base](auto member) { return base + MemberOffset<P>(member); };
    d.Add(new ReferenceAttribute<TextureFormat>(at(&P::compressedFormat), "CompressedFormat"));
    d.Add(new ReferenceAttribute<uint32_t>(at(&P::maxSize), "MaxSize"));
    d.Add(new ReferenceAttribute<uint32_t>(at(&P::maxMips), "MaxMips"));
    d.Add(new ReferenceAttribute<bool>(at(&P::splitHighMips), "SplitHighMips"));
    d.Add(new ReferenceAttribute<bool>(at(&P::useMempool), "UseMempool"));
    d.Add(new ReferenceAttribute<bool>(at(&P::smoothBinaryAlpha), "SmoothBinaryAlpha"));
    d.Add(new ReferenceAttribute<bool>(at(&P::enableGamma), "EnableGamma"));
    d.Add(new ReferenceAttribute<bool>(at(&P::convertGammaToPWL), "ConvertGammaToPWL"));
    d.Add(new ReferenceAttribute<float>(at(&P::mipMapSharpen), "MipMapSharpen"));
    d.Add(new ReferenceAttribute<uint32_t>(at(&P::reduceLevels), "ReduceLevels"));
    d.Add(new ReferenceAttribute<float>(at(&P::autoReduceTolerance), "AutoReduceTolerance"));
    d.Add(new ReferenceAttribute<uint32_t>(at(&P::autoReduceMaxLevels), "AutoReduceMaxLevels"));
}

}  // namespace

const AttributeList& TextureRsMgr::TextureParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TextureParams, Object>(
        [](AttributeDeclarer<TextureParams>& d) { DeclareTextureParams<TextureParams>(d, 0); });
}

void TextureRsMgr::Tweak::SetMatchDir(const String& text) { matchDir = WithBackslashes(text); }

void TextureRsMgr::Tweak::SetMatchName(const String& text) { matchName = WithBackslashes(text); }

const AttributeList& TextureRsMgr::Tweak::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Tweak, Object>([](AttributeDeclarer<Tweak>& d) {
        // Each default repeats the field's initialiser in the field's own type, int32_t(-1) for
        // the tri-state flags and -1.0f for the floats, so a change to one has to be made in both
        // places.
        d.Member("CompressedFormat", &Tweak::compressedFormat).SetDefault(Any::Make(TextureFormat(-1)));
        d.Member("MaxSize", &Tweak::maxSize).SetDefault(Any::Make(int32_t(-1)));
        d.Member("MaxMips", &Tweak::maxMips).SetDefault(Any::Make(int32_t(-1)));
        d.Member("SmoothBinaryAlpha", &Tweak::smoothBinaryAlpha).SetDefault(Any::Make(int32_t(-1)));
        d.Member("EnableGamma", &Tweak::enableGamma).SetDefault(Any::Make(int32_t(-1)));
        d.Member("ConvertGammaToPWL", &Tweak::convertGammaToPWL).SetDefault(Any::Make(int32_t(-1)));
        d.Member("ReduceLevels", &Tweak::reduceLevels).SetDefault(Any::Make(int32_t(-1)));
        d.Member("AutoReduceMaxLevels", &Tweak::autoReduceMaxLevels).SetDefault(Any::Make(int32_t(-1)));
        d.Member("MipMapSharpen", &Tweak::mipMapSharpen).SetDefault(Any::Make(-1.0f));
        d.Member("AutoReduceTolerance", &Tweak::autoReduceTolerance).SetDefault(Any::Make(-1.0f));
        d.Member("MatchSize", &Tweak::matchSize);
        // The two match texts go through their setters rather than as plain members, so text
        // arriving by reflection gets its slashes converted: "ui/icons" is stored as "ui\icons".
        d.Accessor<String>(
            "MatchName", [](const Tweak& t) { return t.MatchName(); },
            [](Tweak& t, const String& text) { t.SetMatchName(text); });
        d.Accessor<String>(
            "MatchDir", [](const Tweak& t) { return t.MatchDir(); },
            [](Tweak& t, const String& text) { t.SetMatchDir(text); });
    });
}

const AttributeList& TextureRsMgr::MungeParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MungeParams, RsMungeParams>([](AttributeDeclarer<MungeParams>& d) {
        // The parameters lie inside defaultParams, so its offset within MungeParams becomes the
        // base.
        DeclareTextureParams<MungeParams>(d, MemberOffset<MungeParams>(&MungeParams::defaultParams));
        // The whole record, for code (text names its fields directly): an
        // accessor, since the twelve above describe its bytes.
        d.Accessor<TextureParams>(
             "DefaultParams", [](const MungeParams& p) { return p.defaultParams; },
             [](MungeParams& p, const TextureParams& params) { p.defaultParams = params; }, true)
            .ClearFlags(kATTR_Read | kATTR_Write);
        d.Accessor<Array<Tweak>>(
            "TweakParams", [](const MungeParams& p) { return p.tweakParams; },
            [](MungeParams& p, const Array<Tweak>& tweaks) { p.tweakParams = tweaks; });
    });
}

const AttributeList& TextureRsMgr::TexturePtrData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TexturePtrData, Object>([](AttributeDeclarer<TexturePtrData>& d) {
        d.Member("TextureFiles", &TexturePtrData::textureFiles);
        d.Member("DesiredMip", &TexturePtrData::desiredMip);
        d.Member("AsRectangle", &TexturePtrData::asRectangle);
    });
}

// ---- The manager

TextureRsMgr& TextureRsMgr::Instance() {
    static TextureRsMgr manager;
    return manager;
}

// The registry clears only the local copy of the pointer. The caller has to drop its own, since
// the record may be destroyed or waiting in a queue afterwards.
void TextureRsMgr::DestroyObject(const Rs_Descriptor&, void* instance) {
    Texture* texture = static_cast<Texture*>(instance);
    if (texture == nullptr)
        return;
    if (texture->IsPlaceholder()) {
        Texture::Destroy(texture);
        return;
    }
    // Without a graphics manager its registry has gone, leaving the records
    // rows hold as placeholders (above); what it listed besides is freed.
    if (GraphicsManager* graphics = GraphicsManager::Get())
        graphics->Textures().Release(texture, true);
}

void* TextureRsMgr::ConstructFromFiles(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                                       File* extra, const Array<File*>& data, RsFile* file) {
    // How a payload would lie over two blocks is not settled: refused, not
    // guessed at.
    if (data.Count() != 1) {
        Trace::Printf(TT_Render, TL_Error, "TextureRsMgr: the texture %s comes in %u blocks; one is read",
                      TextureName(helper.row), data.Count());
        return nullptr;
    }
    // The test above also refuses an empty list, so data[0] exists.
    return ConstructFromData(helper, descriptor, hash, extra, data[0], file);
}

void* TextureRsMgr::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                      File*, File* data, RsFile*) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr || data == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "TextureRsMgr: the texture %s has no graphics manager or no payload",
                      TextureName(helper.row));
        return nullptr;
    }
    BinaryStream in(*data, false);
    Texture* loaded = graphics->LoadTexture(in);
    if (loaded == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "TextureRsMgr: the texture %s is refused; its record stays as it was",
                      TextureName(helper.row));
        return nullptr;
    }
    loaded->UpdateStateBytes();
    // Null means the row has no object yet; a type flagged for placeholders then gets one from the
    // resource system, to be filled like any other record.
    Texture* record = RowObject(helper.row);
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (record == nullptr && descriptor.Has(kRsFlagPlaceholder) && resources != nullptr)
        record = static_cast<Texture*>(resources->GetOrCreateInstance(helper.row, descriptor, true));
    // With no record to fill, the loaded texture itself becomes the instance. The second test
    // keeps a record from being swapped with itself and then destroyed below while still being
    // answered.
    if (record == nullptr || record == loaded)
        return loaded;
    // References keep pointing at the record, which now holds the texture;
    // loaded now holds what the record held before.
    graphics->Textures().Swap(*loaded, *record);
    // If record was a placeholder, loaded has now become one and is destroyed at once, while the
    // registry's list already names record in its place. If record was a live texture, loaded
    // carries the old device objects and waits in the queues, so a frame in flight can still use
    // them. Before the swap this call would dispose of the new texture instead.
    DestroyObject(descriptor, loaded);
    return record;
}

void TextureRsMgr::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    Texture* texture = static_cast<Texture*>(instance);
    BinaryStream stream(out, MungeBigEndian());
    if (texture == nullptr || !texture->SaveToStream(stream))
        Trace::Printf(TT_Render, TL_Error, "TextureRsMgr: %s: the texture cannot be written", descriptor.name);
}

void TextureRsMgr::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper&, File&, File& data,
                                    RsHashRecord& hash) {
    WriteMunged(instance, descriptor, data);
    // Cleared first, so the bytes after the flag word are zero. The flags are stored lowest byte
    // first whatever the payload's byte order: 0x0102 becomes 02 01 00 00. A null instance stores
    // zero flags.
    std::memset(hash.bytes, 0, sizeof hash.bytes);
    const uint32_t flags = instance != nullptr ? static_cast<const Texture*>(instance)->flags : 0;
    for (int i = 0; i < 4; ++i)
        hash.bytes[i] = uint8_t(flags >> (8 * i));
}

void TextureRsMgr::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    // Adds the one block that ReleaseBuffers later frees as the first of the list.
    AddRsBuffer(out, unpackedSize, kMEMTAG_Texture);
}

void TextureRsMgr::ReleaseBuffers(Array<RsBuffer>& buffers) { FreeRsBuffers(buffers, 0, 1); }

uint64_t TextureRsMgr::GetSize(const void* instance) {
    const Texture* texture = static_cast<const Texture*>(instance);
    return texture != nullptr ? texture->GetMemorySize() + sizeof(Texture) + sizeof(TextureInternal) : 0;
}

void* TextureRsMgr::CreatePlaceholder(uint32_t ref, const Rs_Descriptor&) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    // An invalid ref skips the reference count test and gets a new record below.
    if (resources == nullptr || (RsRefIsValid(ref) && resources->RefCount(RsRefRow(ref)) == 0))
        return nullptr;
    Texture* held = RsRefIsValid(ref) ? RowObject(RsRefRow(ref)) : nullptr;
    if (held != nullptr) {
        GraphicsManager* graphics = GraphicsManager::Get();
        // Passing false keeps held on the same record: its device objects are queued inside
        // another one, and the emptied record stays where existing references expect it. With true
        // the record itself would be queued and held cleared.
        if (!held->IsPlaceholder() && graphics != nullptr)
            graphics->Textures().Release(held, false);
        return held;
    }
    Texture* placeholder = Texture::Create(kMEMTAG_Texture);
    if (placeholder == nullptr)
        return nullptr;
    // DestroyObject and the registry tell an empty record from a loaded one by this flag, so it is
    // set before the record is handed out.
    placeholder->flags = kTexturePlaceholder;
    placeholder->ownRef = ref;
    return placeholder;
}

// Both arguments are ignored: whichever texture is waited for, the same render pool is serviced.
void TextureRsMgr::OnWait(uint32_t, const Rs_Descriptor&) { ServiceRenderPool(); }

}  // namespace Yx
