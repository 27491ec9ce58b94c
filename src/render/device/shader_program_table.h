// ShaderProgramTable: the graphics manager's map from shader name to program
// number (the index of a program entry in the shader library; 0 is none).
// Keyed by the name's text, never by a ShaderId's id: after a reload two live
// records may carry the same id, and each must still find its own program.
//
// Ownership: the graphics manager owns the one table. Threading: filled when
// the shader library loads, before any render context exists; read by the
// contexts afterwards without a lock.
#pragma once
#include <cstdint>

#include "core/hash_table.h"

namespace Yx {

struct ShaderId;

class ShaderProgramTable {
public:
    // The name's text must live as long as the entry (an interned record's
    // name does until ShaderId::ReleaseAll).
    void Set(const ShaderId& shader, uint32_t program);
    // 0 for null or a name without a program.
    uint32_t Find(const ShaderId* shader) const;
    uint32_t Find(const char* name) const;
    uint32_t Count() const { return m_programs.Count(); }
    void Clear() { m_programs.Free(); }

private:
    HashTable<const char*, uint32_t, TextHash, TextEqual> m_programs{kMEMTAG_Shader};
};

}  // namespace Yx
