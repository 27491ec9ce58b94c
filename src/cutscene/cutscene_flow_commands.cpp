/*
 * Supplies the attributes, priorities and start behaviour of the three flow commands. Starting a
 * shot marker or a null command changes nothing; only CcEndCutscene acts, by raising a flag on the
 * current cutscene.
 */
#include "cutscene/cutscene_flow_commands.h"

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CcStartShot, CutsceneCommand)
YX_RTTI_DEFINE(CcNullCommand, CutsceneCommand)
YX_RTTI_DEFINE(CcEndCutscene, CutsceneCommand)

const AttributeList& CcStartShot::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcStartShot, CutsceneCommand>([](AttributeDeclarer<CcStartShot>& d) {
        DeclareCommandMetadata(d, "Start Shot", "Marks the beginning of a shot.", "Global");
    });
}

const AttributeList& CcNullCommand::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcNullCommand, CutsceneCommand>([](AttributeDeclarer<CcNullCommand>& d) {
        DeclareCommandMetadata(d, "Null Command", "Marks the end of the cutscene.", "InternalUse");
    });
}

const AttributeList& CcEndCutscene::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcEndCutscene, CutsceneCommand>([](AttributeDeclarer<CcEndCutscene>& d) {
        DeclareCommandMetadata(d, "End Cutscene", "Causes the current cutscene to immediately stop playing.",
                               "InternalUse");
    });
}

// Priority is the timeline's second sort key after start time: it settles which of two commands
// with the same start time comes first.
uint32_t CcStartShot::GetPriority() const { return CutscenePriority::kStartShot; }
uint32_t CcNullCommand::GetPriority() const { return CutscenePriority::kNullCommand; }
uint32_t CcEndCutscene::GetPriority() const { return CutscenePriority::kEndCutscene; }

// Needs the owning run to be current; with none current it does nothing. It only sets the flag, so
// this command is not torn down inside its own Start. Under playForever the flag stays untouched.
void CcEndCutscene::Start() {
    Cutscene* cutscene = CutsceneHelpers::Current();
    if (cutscene != nullptr && !cutscene->playForever)
        cutscene->ended = true;
}

}  // namespace Yx
