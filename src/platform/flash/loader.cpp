/*
 * Reads a movie's description and its imports depth first and hands each parsed record to a movie
 * builder, which fills the definition. The reading runs on a thread that shares one stack-held job
 * with its starter: the thread leaves its result and first error there, and the starter looks at
 * them only after the thread has ended. Finishing the definition then happens on the calling
 * thread. Reading only the movie information takes the same file path, but without a thread, a
 * builder object or imports.
 */
#include "platform/flash/loader.h"

#include <cstring>
#include <limits>

#include "core/thread.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "platform/flash/kit_file.h"
#include "platform/flash/movie_description.h"

namespace Yx::flashkit {
namespace {

// Reads the file name names through opener as one description record.
bool ReadDescription(FileOpener& opener, const char* name, FlashMovieDescription& description, LoadError& error) {
    Ref<File> file = Ref<File>::Adopt(opener.OpenFile(name));
    if (!file || !file->IsValid()) {
        error.Set("'%.128s' cannot be opened", name);
        return false;
    }
    const int64_t length = file->Length64();
    // The bound is tested before any narrowing: at most 4194304 bytes fit both the 32-bit buffer
    // size and the 32-bit read count below.
    if (length < 0 || length > Loader::kMaxFileBytes) {
        error.Set("'%.128s' is %lld bytes long (at most %lld)", name, (long long)length,
                  (long long)Loader::kMaxFileBytes);
        return false;
    }
    KitArray<char> bytes;
    if (!bytes.Resize(uint32_t(length) + 1)) {
        error.Set("out of memory reading '%.128s'", name);
        return false;
    }
    int64_t done = 0;
    // A read may deliver less than asked, so reading goes on until all bytes are there; an end or
    // error leaves done short, which is reported below.
    while (done < length) {
        const int32_t read = file->Read(reinterpret_cast<uint8_t*>(bytes.Data() + done), int32_t(length - done));
        if (read <= 0)
            break;
        done += read;
    }
    file->Close();
    if (done != length) {
        error.Set("'%.128s' ends after %lld of %lld bytes", name, (long long)done, (long long)length);
        return false;
    }
    TextInputDataStream stream(bytes.Data(), size_t(length));
    stream.SetSourceName(name);
    if (!ReadStructAttributes(stream, description) || stream.HasError()) {
        error.Set("'%.128s' is not a movie description: %.96s (line %u)", name, stream.FirstError().CStr(),
                  stream.Line());
        return false;
    }
    if (!stream.IsExhausted()) {
        error.Set("'%.128s' holds more than one record (line %u)", name, stream.Line());
        return false;
    }
    return true;
}

// One CreateMovie's reading, done on the loader thread.
struct LoadJob {
    LoadJob(const LoaderState& loaderState, MovieBuilder& movieBuilder, const char* movieName)
        : state(loaderState), builder(movieBuilder), name(movieName) {}
    const LoaderState& state;
    MovieBuilder& builder;
    const char* name;
    LoadError error;
    bool ok = false;
    uint32_t files = 0;
    // The files from the movie down to the one being read, for cycles.
    const char* chain[Loader::kMaxImportDepth + 1] = {};
};

// Each file reaches the builder before its imports, so names of the importing file are known
// first. The count covers readings, not distinct files: one imported from two places counts twice.
bool LoadFile(LoadJob& job, const char* name, uint32_t depth) {
    if (++job.files > Loader::kMaxFiles) {
        job.error.Set("more than %u files with imports", Loader::kMaxFiles);
        return false;
    }
    FlashMovieDescription description;
    if (!ReadDescription(*job.state.opener, name, description, job.error))
        return false;
    const bool added =
        depth == 0 ? job.builder.AddMain(description, job.error) : job.builder.AddImport(description, job.error);
    if (!added)
        return false;
    // The name is borrowed from the importing call's description, which lives until this call
    // returns. Depth runs from 0 to kMaxImportDepth, which is why the chain has one entry more.
    job.chain[depth] = name;
    for (const String& import : description.imports) {
        if (import.IsEmpty()) {
            job.error.Set("'%.128s' imports a file without a name", name);
            return false;
        }
        if (depth == Loader::kMaxImportDepth) {
            job.error.Set("imports deeper than %u at '%.128s'", Loader::kMaxImportDepth, import.CStr());
            return false;
        }
        // Only the files on the way down are compared. If a imports b and b imports a, the chain
        // is a, b and the second a matches entry 0; two branches importing the same file are no
        // cycle.
        for (uint32_t i = 0; i <= depth; ++i) {
            if (std::strcmp(job.chain[i], import.CStr()) == 0) {
                job.error.Set("import cycle: '%.128s' imports '%.128s'", name, import.CStr());
                return false;
            }
        }
        if (!LoadFile(job, import.CStr(), depth + 1))
            return false;
    }
    return true;
}

int32_t LoadThreadMain(void* user) {
    auto& job = *static_cast<LoadJob*>(user);
    job.ok = LoadFile(job, job.name, 0);
    return 0;
}

}  // namespace

Loader::Loader(FileOpener& opener) { m_state.opener = &opener; }

Loader::~Loader() { SetRenderConfig(nullptr); }

void Loader::SetRenderConfig(RenderConfig* config) {
    // The new reference is taken before the old one is dropped, so setting the current
    // configuration again cannot free it.
    if (config != nullptr)
        config->AddRef();
    if (m_state.renderConfig != nullptr)
        m_state.renderConfig->Release();
    m_state.renderConfig = config;
}

bool Loader::GetMovieInfo(const char* name, MovieInfo& info) {
    if (name == nullptr)
        name = "";
    LoadError error;
    FlashMovieDescription description;
    if (!ReadDescription(*m_state.opener, name, description, error) ||
        !MovieBuilder::ReadInfo(description, info, error)) {
        LogLine(m_state.log, "Flash: no movie information of '%.128s': %s", name, error.text);
        return false;
    }
    return true;
}

MovieDef* Loader::CreateMovie(const char* name) {
    if (name == nullptr)
        name = "";
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(MovieBuilder::NewDef(name, m_state));
    if (!def) {
        LogLine(m_state.log, "Flash: cannot load '%.128s': out of memory", name);
        return nullptr;
    }
    MovieBuilder builder(*def, m_state);
    LoadJob job(m_state, builder, name);
    Thread* thread = new Thread(&LoadThreadMain, &job, "FlashLoader");
    if (thread == nullptr || !thread->IsValid()) {
        delete thread;
        LogLine(m_state.log, "Flash: cannot load '%.128s': no loader thread", name);
        return nullptr;
    }
    thread->Resume();
    // The job and builder live on this stack, so the thread must have ended before anything here
    // returns.
    thread->WaitForExit(-1);
    delete thread;
    // Finish runs only after a successful reading.
    if (!job.ok || !builder.Finish(job.error)) {
        LogLine(m_state.log, "Flash: cannot load '%.128s': %s", name, job.error.text);
        return nullptr;
    }
    return def.Detach();
}

}  // namespace Yx::flashkit
