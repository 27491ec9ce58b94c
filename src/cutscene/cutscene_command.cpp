/*
 * Gives every timeline command its shared parts: the two common attributes, cloning, and the list
 * of undo records that puts changes back. CloneCommand builds the copy through the class's own
 * Clone and adds start time and group, so undo records never pass from one command to another.
 * Whatever a command hands to AddUndoRecord stays in force until the command is destroyed, which
 * makes its lifetime the span of its changes.
 */
#include "cutscene/cutscene_command.h"

#include <cstring>

#include "core/memory.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CutsceneCommand, RTTIObject)

void* CutsceneObject::operator new(size_t size) noexcept { return Memory::Alloc(size, 16, kMEMTAG_Cutscene); }
void CutsceneObject::operator delete(void* block) noexcept { Memory::Free(block); }

const AttributeList& CutsceneCommand::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CutsceneCommand, RTTIObject>([](AttributeDeclarer<CutsceneCommand>& d) {
        d.Member("StartTime", &CutsceneCommand::startTime);
        d.Member("GroupID", &CutsceneCommand::groupID);
    });
}

CutsceneCommand::~CutsceneCommand() {
    // Last first: a later record may rest on what an earlier one changed.
    while (!undoRecords.IsEmpty()) {
        // Taken off the list before the delete, so undoRecords never holds a dead pointer while
        // the record's destructor is reverting its change.
        CutsceneObject* record = undoRecords.Back();
        undoRecords.RemoveAt(undoRecords.Count() - 1);
        delete record;
    }
}

CutsceneCommand* CutsceneCommand::CloneCommand() const {
    CutsceneCommand* clone = Clone();
    if (clone != nullptr) {
        clone->startTime = startTime;
        clone->groupID = groupID;
    }
    return clone;
}

void CutsceneCommand::AddUndoRecord(CutsceneObject* record) {
    if (record != nullptr && undoRecords.PushBack(record) < 0)
        delete record;  // out of memory: undo at once rather than never
}

bool CutsceneTypeIs(const RTTIObject& object, const char* typeName) {
    for (const RTTIType* type = &object.GetType(); type != nullptr; type = type->Parent())
        if (std::strcmp(type->GetName().CStr(), typeName) == 0)
            return true;
    return false;
}

}  // namespace Yx
