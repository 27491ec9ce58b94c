/*
 * Builds one parameter object by reading a chain of text files into the same instance, outermost
 * folder first, so inner files are read over the values of outer ones. The chain comes from a
 * cache of records linked by parent pointers, looked up by folder, descriptor and platform flag
 * and filled on first request. The asset's own file is not cached: it is read on every call and
 * applied last. The file reader can be swapped, but records read through an earlier one stay until
 * the cache is cleared.
 */
#include "resources/rs_munge_params.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "core/array.h"
#include "core/hash.h"
#include "core/hash_table.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "platform/os/os_sync.h"
#include "resources/files/file.h"
#include "resources/rs_descriptor.h"

namespace Yx {

YX_RTTI_DEFINE(RsMungeParams, RTTIObject)

const AttributeList& RsMungeParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RsMungeParams, RTTIObject>([](AttributeDeclarer<RsMungeParams>& d) {
        d.Member("Compression", &RsMungeParams::compression)
            .SetDefault(Any::Make(true))
            .SetDescription("Munged files of the type may be deflated.");
    });
}

bool RsMungeParams::Accepts(const char*, uint64_t) const { return true; }

namespace {

bool ReadFromReadRoot(const char* path, String& text, uint64_t& time) {
    File* file = File::Open(path, File::kRead, kRootRead);
    if (file == nullptr)
        return false;
    const int64_t size = file->GetSize();
    // Under 16 MiB (1 << 24 bytes), so that the size fits the 32-bit casts below.
    bool ok = size >= 0 && size < (int64_t(1) << 24);
    Array<char> bytes(kMEMTAG_RsrcSystem);
    if (ok) {
        bytes.Resize(uint32_t(size));
        ok = file->ReadNow(bytes.Data(), uint32_t(size)) == size;
    }
    time = file->GetModifiedTime();
    delete file;
    if (ok)
        text = String(bytes.Data(), int(bytes.Count()));
    return ok;
}

// Atomic because loading threads call through it while another thread may swap it.
std::atomic<RsMungeFileReader> g_reader{&ReadFromReadRoot};

// One parameter file and the record of the enclosing key.
struct Record {
    String text;
    const Record* parent;
    // The newest time of this file and all its parents, not just its own.
    uint64_t time;
};

// The descriptor is compared by address, so it must stay where it is as long as its keys are
// cached.
struct Key {
    String folder;
    const Rs_Descriptor* descriptor;
    bool platform;
    bool operator==(const Key& other) const {
        return descriptor == other.descriptor && platform == other.platform && folder == other.folder;
    }
};

// Descriptors by address: the cache decides no order, only lookups.
struct KeyHash {
    uint32_t operator()(const Key& key) const {
        return HashInt2(HashKey(key.folder), HashPointer(key.descriptor) ^ uint32_t(key.platform));
    }
};

struct Cache {
    OsCriticalSection lock;
    // Each key's record: its own file's, or its parent's when it has none.
    HashTable<Key, const Record*, KeyHash> keys{kMEMTAG_RsrcSystem};
    // Owns the records. Several keys can share one record, so deletion goes through this list,
    // where each record stands once.
    Array<Record*> records;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Cache lock held.
const Record* GetRecord(Cache& cache, const String& folder, const Rs_Descriptor& descriptor, bool platform) {
    // Find answers a pointer to the stored value, so a cached null (no file here or further out)
    // differs from an unknown key and is not searched for again. For folder "a\b" the recursion
    // visits a\b platform, a\b plain, a platform, a plain, and ends there because "a" has no
    // separator.
    if (const Record* const* known = cache.keys.Find(Key{folder, &descriptor, platform}))
        return *known;
    // The platform file's parent is the same folder's plain file; the plain
    // file's is the enclosing folder's platform file.
    const Record* parent = nullptr;
    if (platform) {
        parent = GetRecord(cache, folder, descriptor, false);
    } else {
        const char* cut = std::strrchr(folder.CStr(), '\\');
        if (cut != nullptr)
            parent = GetRecord(cache, String(folder.CStr(), int(cut - folder.CStr())), descriptor, true);
    }
    const String path = platform ? String::Format("%s/%s.%s.Munge", folder.CStr(), descriptor.name, "Win")
                                 : String::Format("%s/%s.Munge", folder.CStr(), descriptor.name);
    String text;
    uint64_t time = 0;
    const Record* record = parent;
    if (g_reader.load()(path.CStr(), text, time)) {
        // With a parent at 200 and this file at 150 the record gets 200, so a change in an outer
        // folder shows in the records inside it.
        auto* own = new Record{text, parent, parent != nullptr && parent->time > time ? parent->time : time};
        cache.records.PushBack(own);
        record = own;
    }
    cache.keys.Set(Key{folder, &descriptor, platform}, record);
    return record;
}

// Reads text as one object into params (made by the first); false when it
// cannot be read, params then as it was.
bool Apply(const String& text, RsMungeParams*& params) {
    TextInputDataStream stream(text.CStr(), text.Length());
    RTTIObject* object = params;
    const bool read = ReadObject(stream, object, &RsMungeParams::StaticType()) && object != nullptr;
    // Only an object made by this call is deleted on failure; one passed in still belongs to the
    // caller, who goes on using it.
    if (params == nullptr) {
        if (read)
            params = static_cast<RsMungeParams*>(object);
        else
            delete object;
    }
    return read;
}

}  // namespace

RsMungeFileReader Rs_SetMungeFileReader(RsMungeFileReader reader) {
    // The previous reader is returned so that the caller can put it back; null brings back the
    // default.
    return g_reader.exchange(reader != nullptr ? reader : &ReadFromReadRoot);
}

RsMungeParams* Rs_LoadMungeParams(const char* sourcePath, const Rs_Descriptor& descriptor, const char* assetParamsPath,
                                  uint64_t& time) {
    time = 0;
    // The folder: lower case, '\' separated, without the file name.
    Array<char> chars(kMEMTAG_RsrcSystem);
    uint32_t end = 0;
    for (const char* c = sourcePath != nullptr ? sourcePath : ""; *c != '\0'; ++c) {
        chars.PushBack(*c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(*c))));
        // end is the index of the last separator so far: "Tex/A.tga" becomes "tex\a.tga" with end
        // 3 and folder "tex". Without a separator the folder is empty. Folding case and separators
        // lets different spellings share one cache key.
        if (chars.Back() == '\\')
            end = chars.Count() - 1;
    }
    const String folder(chars.Data(), int(end));

    Array<const Record*> chain;
    {
        // The lock covers only the collecting of the chain. The records are still read after it is
        // released, so Rs_ClearMungeParamsCache must not run during a load.
        Cache& cache = TheCache();
        OsLock hold(cache.lock);
        for (const Record* r = GetRecord(cache, folder, descriptor, true); r != nullptr; r = r->parent)
            chain.PushBack(r);
    }
    RsMungeParams* params = nullptr;
    // The chain was collected from the innermost record outwards, so it is walked backwards. The
    // first text that can be read creates params, and later ones are read into it.
    for (uint32_t i = chain.Count(); i > 0; --i)
        if (Apply(chain[i - 1]->text, params) && chain[i - 1]->time > time)
            time = chain[i - 1]->time;
    String text;
    uint64_t assetTime = 0;
    // The conditions run left to right: the asset's time counts only after its text was read and
    // applied.
    if (assetParamsPath != nullptr && g_reader.load()(assetParamsPath, text, assetTime) && Apply(text, params) &&
        assetTime > time)
        time = assetTime;
    return params;
}

void Rs_ClearMungeParamsCache() {
    Cache& cache = TheCache();
    OsLock hold(cache.lock);
    // The keys go first, so that none is left pointing at a deleted record.
    cache.keys.Clear();
    for (Record* record : cache.records)
        delete record;
    cache.records.Clear();
}

}  // namespace Yx
