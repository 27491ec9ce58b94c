/*
 * Fills a table of GL function pointers by asking the caller's lookup for each name in the
 * header's two lists, and stops at the first required name that yields null.
 */
#include "platform/gfx/gl_api.h"

namespace Yx::gfx::gl {

// The lookup is called straight away and must not be null. The answered name is a string literal,
// so it stays valid for the life of the program and the caller frees nothing.
const char* LoadApi(Api& api, ProcLookup lookup) {
// The return inside the macro leaves LoadApi itself. Adjacent literals join, so the entry Enable
// is looked up, and reported on failure, as "glEnable".
#define YX_GL_LOAD_REQUIRED(type, name)                                  \
    api.name = reinterpret_cast<type>(lookup("gl" #name));               \
    if (api.name == nullptr)                                             \
        return "gl" #name;
// Stores a null result without returning, so an absent optional entry does not fail the load.
#define YX_GL_LOAD_OPTIONAL(type, name) api.name = reinterpret_cast<type>(lookup("gl" #name));
    // Required entries go first: a failure here returns before the optional list is tried, leaving
    // later members as they were before the call.
    YX_GL_REQUIRED(YX_GL_LOAD_REQUIRED)
    YX_GL_OPTIONAL(YX_GL_LOAD_OPTIONAL)
#undef YX_GL_LOAD_REQUIRED
#undef YX_GL_LOAD_OPTIONAL
    return nullptr;
}

}  // namespace Yx::gfx::gl
