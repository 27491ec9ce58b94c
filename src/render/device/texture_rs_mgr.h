// TextureRsMgr: the texture resource type's manager. It builds textures from
// munged payloads and swaps each loaded texture into the record that
// references already point at (the row's placeholder, or the texture a
// reload replaces), releases textures through the registry's queues, turns
// loaded textures back into placeholders and writes munged payloads. Also
// the reflected records of texture munging (default parameters, per-file
// tweaks, texture sources), which the program reads and writes as data but
// never applies to texels.
//
// One static manager, the texture descriptor's. Threading: loading,
// destroying and making placeholders change the registry and the render
// contexts' bindings, so the resource system calls them on the thread the
// texture type is bound to; the service hook acts only on the device
// thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/pair.h"
#include "core/string.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/device/render_enums.h"
#include "resources/rs_manager.h"
#include "resources/rs_munge_params.h"

namespace Yx {

class Texture;

class TextureRsMgr final : public RsManager {
public:
    // The munge settings of one texture.
    struct TextureParams : Object {
        YX_RECORD_DECLARE(TextureParams)
    public:
        static const AttributeList& GetAttributeList();

        TextureFormat compressedFormat = TextureFormat(-1);
        uint32_t maxSize = 0;
        uint32_t maxMips = 0;
        bool splitHighMips = false;
        bool useMempool = false;
        bool smoothBinaryAlpha = false;
        bool enableGamma = false;
        bool convertGammaToPWL = false;
        float mipMapSharpen = 0.0f;
        uint32_t reduceLevels = 0;
        float autoReduceTolerance = 0.0f;
        uint32_t autoReduceMaxLevels = 0;
    };

    // A per-file override: -1 in a field keeps the default (the booleans are
    // tri-state here). The match texts are kept with backslashes.
    struct Tweak : Object {
        YX_RECORD_DECLARE(Tweak)
    public:
        static const AttributeList& GetAttributeList();

        const String& MatchDir() const { return matchDir; }
        const String& MatchName() const { return matchName; }
        // Stores text with every '/' made '\'.
        void SetMatchDir(const String& text);
        void SetMatchName(const String& text);

        TextureFormat compressedFormat = TextureFormat(-1);
        int32_t maxSize = -1;
        int32_t maxMips = -1;
        float mipMapSharpen = -1.0f;
        float autoReduceTolerance = -1.0f;
        int32_t autoReduceMaxLevels = -1;
        int32_t smoothBinaryAlpha = -1;
        int32_t enableGamma = -1;
        int32_t convertGammaToPWL = -1;
        int32_t reduceLevels = -1;
        String matchDir;
        String matchName;
        Pair<int32_t> matchSize{-1, -1};
    };

    // How texture sources are munged (registered as
    // "TextureRsMgr::MungeParams"): the defaults, addressed by the twelve
    // parameter names, and the tweaks.
    class MungeParams : public RsMungeParams {
        YX_RTTI_DECLARE(MungeParams)
    public:
        static const AttributeList& GetAttributeList();

        TextureParams defaultParams;
        Array<Tweak> tweakParams;
    };

    // A texture source: its files, the wanted mip and whether it is a
    // rectangle.
    struct TexturePtrData : Object {
        YX_RECORD_DECLARE(TexturePtrData)
    public:
        static const AttributeList& GetAttributeList();

        Array<String> textureFiles;
        int32_t desiredMip = 0;
        bool asRectangle = false;
    };

    static TextureRsMgr& Instance();

    // Textures exist only from data.
    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    // A placeholder is destroyed at once; a loaded texture leaves the
    // registry, is unbound everywhere and waits two registry flushes.
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // data: one block holding the payload. The texture read from it is
    // swapped into the row's record (its placeholder, made now when the row
    // has none, or the texture a reload replaces), which is answered; the
    // previous contents are disposed of as DestroyObject does. Null, the
    // row's record untouched and the resource named in the log, when the
    // payload is refused; a second block is refused.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void* ConstructFromFiles(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                             File* extra, const Array<File*>& data, RsFile* file) override;
    // Texture::SaveToStream in the munging byte order (MungeBigEndian); the
    // hash record carries the texture's flag word and a zero word
    // (little-endian words 0 and 1).
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    // Frees the first block of the list only (the payload's).
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    // The texels' bytes plus one Texture and one TextureInternal record.
    uint64_t GetSize(const void* instance) override;
    // Null while nothing references the row. A row's placeholder is
    // answered as it is; a loaded texture becomes a placeholder in place
    // (its device objects queued) and is answered; otherwise a new
    // placeholder record holding ref.
    void* CreatePlaceholder(uint32_t ref, const Rs_Descriptor& descriptor) override;
    void OnWait(uint32_t ref, const Rs_Descriptor& descriptor) override;
};

}  // namespace Yx
