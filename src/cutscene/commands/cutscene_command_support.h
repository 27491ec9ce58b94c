// What the actor and entity commands share: declaring an authored attribute
// with its help text and editor type string, the playing copy made from
// the attribute values alone, the entity behind a held handle, and the
// content gates of the game in progress.
#pragma once
#include "cutscene/cutscene_command.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Entity;

// Declares what the timeline calls of a command class that finishes at once
// (finishes true) or never (false), with its reflection and attributes;
// the second form also leaves Update empty. A command with time of its own
// declares IsFinished and Update itself after YX_CUTSCENE_COMMAND_BASE.
#define YX_CUTSCENE_COMMAND_BASE(Class)             \
    YX_RTTI_DECLARE(Class)                          \
public:                                             \
    static const AttributeList& GetAttributeList(); \
    uint32_t GetPriority() const override;          \
    void Start() override;                          \
    CutsceneCommand* Clone() const override;
#define YX_CUTSCENE_COMMAND_DECLARE(Class, finishes) \
    YX_CUTSCENE_COMMAND_BASE(Class)                  \
    bool IsFinished() override { return finishes; }
#define YX_CUTSCENE_COMMAND_CLASS(Class, finishes)  \
    YX_CUTSCENE_COMMAND_DECLARE(Class, finishes)    \
    void Update(float) override {}

// One authored attribute: help is the editor's help text, editorType its
// widget and value type ("Boolean:bool:false").
template <class C, class T, class B>
void CommandAttribute(AttributeDeclarer<C>& d, const char* name, T B::*member, const char* editorType,
                      const char* help) {
    d.Member(name, member).SetDescription(help).AppendDescription(editorType);
}

// The ActorName of a command that acts on no actor of its own: an editor
// attribute like the metadata, offering a controlling actor and holding no
// value.
template <class C>
void DeclareControllingActorHint(AttributeDeclarer<C>& d) {
    auto none = [](const C&) { return Name(); };
    d.template Accessor<Name>("ActorName", +none, nullptr, true).AppendDescription("ControllingActor").ClearFlags(kATTR_Write);
}

// Copies every value attribute of list from source to target (the editor
// metadata holds none).
void CopyCommandAttributes(const AttributeList& list, const CutsceneCommand& source, CutsceneCommand& target);

// A new command of source's class carrying source's attribute values and
// none of its run-time state.
template <class C>
CutsceneCommand* CloneAuthored(const C& source) {
    C* copy = new C;
    CopyCommandAttributes(C::GetAttributeList(), source, *copy);
    return copy;
}

// The entity a handle holds while it lives and is not being destroyed.
Entity* HeldEntity(EntityRef& handle);

// Raises the entity's joint-chain reset countdown to at least ticks (after
// a teleport or a pose change, so that the chains do not swing); nothing
// without a simulation component.
void RaiseSimulationCountdown(Entity& entity, int32_t ticks);

// The content gates of the game in progress: the options the host set when
// the game started, carried to every peer in the set-up (and into input
// recordings), never this machine's own options. Without a session both
// are allowed, as in a fresh set-up.
struct CutsceneContentGates {
    bool gore = true;
    bool profanity = true;
};
CutsceneContentGates CurrentContentGates();
// False when goreOnly meets gore off, noGoreOnly gore on or noProfanityOnly
// profanity on.
bool PassesContentGates(bool goreOnly, bool noGoreOnly, bool noProfanityOnly);

}  // namespace Yx
