// Loading script chunks: from a buffer, and from the resource system through
// a seam that the resource layer fills at start-up.
//
// Every loader takes text only: a precompiled (binary) chunk is refused, so
// data can never hand the scripting library bytecode. A leading UTF-8
// byte-order mark is skipped.
#pragma once
#include <cstddef>

#include "core/array.h"

struct lua_State;

namespace Yx {

// The status of LoadScriptResource when a name cannot be loaded (the
// scripting library's file-error status).
inline constexpr int kScriptLoadFailed = 6;

enum class ScriptResourceStatus {
    kFound,
    kCannotBind,  // the name resolves to no resource
    kBadRsRef,    // the name resolves to an invalid reference
};

// Where script resources come from: the resource layer installs one that
// resolves names as "Blob" resources under its resource-table lock.
class ScriptResourceSource {
public:
    virtual ~ScriptResourceSource() = default;
    // Resolves name and, when found, copies the resource's bytes into bytes.
    virtual ScriptResourceStatus Read(const char* name, Array<char>& bytes) = 0;
};

// Installs source (null: none, every name then fails to bind) and answers
// the previous one. Main thread, while no script loads.
ScriptResourceSource* SetScriptResourceSource(ScriptResourceSource* source);

// The most script text one chunk may have [bytes] (the setting
// ScriptTextLimit; 0: no limit). The parser's time grows faster than the
// text in long `elseif` and `or` chains, before any instruction runs, so
// the limit is what bounds the time a chunk of data can take to load.
inline constexpr const char kScriptTextLimitSetting[] = "ScriptTextLimit";
inline constexpr size_t kDefaultScriptTextBytes = size_t(1) << 20;
// Main thread, at start-up (the configuration sets it). The setter answers
// the previous limit.
size_t SetScriptTextLimit(size_t bytes);
size_t ScriptTextLimit();

// Loads length bytes of text as a chunk named chunkName, skipping a UTF-8
// byte-order mark. 0 with the chunk on the stack; otherwise the scripting
// library's status with the message on the stack (a binary chunk, and text
// beyond ScriptTextLimit, are syntax errors naming the chunk).
int LoadScriptBuffer(lua_State* L, const char* text, size_t length, const char* chunkName);

// Loads the named script resource as a chunk named "@" + name. 0 with the
// chunk on the stack; otherwise kScriptLoadFailed with "cannot load %s:
// cannot bind" or "cannot load %s: bad RsRef" on the stack, or the load
// status with its message. Callers run the chunk only on 0.
//
// Script names come from data: one that leaves the game's data (absolute, a
// drive, ".." above the root, a NUL byte; core/data_name.h) is refused
// before anything is read, with "<calling script>:<line>: cannot load %s:
// <why>"; "." and ".." inside the data are resolved, and the chunk is named
// after the resolved name.
int LoadScriptResource(lua_State* L, const char* name);
// The same for a name of length bytes (a script's string, NULs included).
int LoadScriptResource(lua_State* L, const char* name, size_t length);
// The same, under the name the script host's callers use.
inline int LuaLoadScript(const char* path, lua_State* L) { return LoadScriptResource(L, path); }

}  // namespace Yx
