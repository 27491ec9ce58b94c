/*
 * Puts an event's material modifiers on the render mesh of the effect's owner and fades their
 * weight over time. CreateInstance turns the checked times into an instance; Start tries to apply
 * the modifiers, Tick tries again and writes the weight, and Stop, the end of the time and the
 * destructor go through TakeOff. m_applied links these steps: ApplyIfFree sets it, and TakeOff
 * does nothing without it.
 */
#include "effects/events/material_event.h"

#include "effects/effect_instance.h"
#include "effects/events/event_entity.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(MaterialEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(MaterialEventInstance, EventInstance)

namespace {

// Whether the mesh's modifiers are the lists made from table.
bool AreTheseModifiers(const MeshInstance& mesh, const Array<MaterialModifiers>& lists) {
    const Array<MaterialModifiers>& sources = mesh.CurrentModifiers().sources;
    // Lists match by position: material and modifiers must agree at each index. Comparing the
    // counts first keeps i and j within both arrays.
    if (sources.Count() != lists.Count())
        return false;
    for (uint32_t i = 0; i < sources.Count(); ++i) {
        if (!(sources[i].material == lists[i].material) || sources[i].modifiers.Count() != lists[i].modifiers.Count())
            return false;
        for (uint32_t j = 0; j < lists[i].modifiers.Count(); ++j)
            if (sources[i].modifiers[j] != lists[i].modifiers[j])
                return false;
    }
    return true;
}

// A mesh counts as taken whoever put the modifiers on, this instance included, which is why
// repeated ApplyIfFree calls do not bind the set again.
bool HoldsModifiers(const MeshInstance& mesh) { return !mesh.CurrentModifiers().sources.IsEmpty(); }

}  // namespace

const AttributeList& MaterialEvent::GetAttributeList() {
    using E = MaterialEvent;
    static AttributeListHolder holder;
    return holder.Get<E, Event>([](AttributeDeclarer<E>& d) {
        constexpr const char* kRecord = "MaterialEvent";
        d.Member("MaterialModifiers", &E::materialModifiers);
        d.Member("ModifyAllMaterials", &E::modifyAllMaterials);
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::duration), "Duration", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeInTime), "FadeInTime", kRecord));
        d.Add(new FiniteAttribute<float>(MemberOffset<E>(&E::fadeOutTime), "FadeOutTime", kRecord));
    });
}

MaterialEvent::~MaterialEvent() {
    // The table holds raw pointers that this event owns. A copied event would delete the same
    // modifiers a second time, so copying has to stay disabled.
    for (const auto& entry : materialModifiers)
        for (AttributeModifier* modifier : entry.value)
            delete modifier;
}

EventInstance* MaterialEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                             const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Material)) == 0)
        return nullptr;
    constexpr const char* kRecord = "MaterialEvent";
    float length = CheckedSeconds(duration, true, kRecord, "Duration", m_timingReported);
    const float fadeIn = CheckedSeconds(fadeInTime, false, kRecord, "FadeInTime", m_timingReported);
    const float fadeOut = CheckedSeconds(fadeOutTime, false, kRecord, "FadeOutTime", m_timingReported);
    // Scaling would turn the endless mark -1 into another number, such as -1.5 at a scale of 1.5,
    // and the constructor would no longer recognise it.
    if (length != -1.0f)
        length *= effect.DurationScale();
    return new MaterialEventInstance(length, fadeIn, fadeOut, parent, owner, effect, index, world);
}

MaterialEventInstance::MaterialEventInstance(float duration, float fadeIn, float fadeOut, const Transform& parent,
                                             Entity* owner, const EffectInstance& effect, int32_t index,
                                             int32_t world)
    : EventInstance(parent, owner, effect, index, world),
      m_duration(duration),
      m_fadeIn(fadeIn),
      m_fadeOut(fadeOut),
      m_endless(duration == -1.0f) {
    SetTransformWithOffset(parent);
}

MaterialEventInstance::~MaterialEventInstance() { TakeOff(); }

CoRenderMesh* MaterialEventInstance::OwnerMesh() { return CoRenderMesh::Of(m_owner.Get()); }

void MaterialEventInstance::ApplyIfFree(CoRenderMesh& mesh) {
    const auto* event = static_cast<const MaterialEvent*>(GetEvent());
    if (event == nullptr || HoldsModifiers(mesh))
        return;
    mesh.SetMaterialModifiers(ModifierLists(event->materialModifiers), event->modifyAllMaterials);
    // Weight 0 keeps the new modifiers from showing until Tick writes the faded weight.
    mesh.SetMaterialModifierAlpha(0.0f);
    m_applied = true;
}

void MaterialEventInstance::TakeOff() {
    if (!m_applied)
        return;
    // Cleared before the checks, so a later Stop or the destructor does not try again even if the
    // mesh or event was gone.
    m_applied = false;
    CoRenderMesh* mesh = OwnerMesh();
    const auto* event = static_cast<const MaterialEvent*>(GetEvent());
    // Only the set this instance put on: another may have replaced it since.
    if (mesh != nullptr && event != nullptr && AreTheseModifiers(*mesh, ModifierLists(event->materialModifiers)))
        mesh->ClearMaterialModifiers();
}

void MaterialEventInstance::Start() {
    const Event* event = GetEvent();
    const GoreVerdict verdict = event != nullptr ? FilterGore(*event, m_world) : GoreVerdict::kShow;
    if (verdict == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    m_hidden = verdict == GoreVerdict::kRunHidden;
    if (!m_hidden)
        if (CoRenderMesh* mesh = OwnerMesh())
            ApplyIfFree(*mesh);
    // Playing even with no mesh or with the mesh taken, since Tick counts the time and tries to
    // apply again.
    m_state = kFXS_Playing;
}

void MaterialEventInstance::Stop() {
    TakeOff();
    m_state = kFXS_Finished;
}

void MaterialEventInstance::Kill() {
    // Fades of 0.25 in and 0.75 out give an endless event a duration of 1 and an elapsed time of
    // 0.25, so 0.75 seconds remain. Tick accepts Ending as well as Playing and runs that time
    // down.
    if (m_endless) {
        m_duration = m_fadeIn + m_fadeOut;
        m_endless = false;
    }
    m_elapsed = m_duration - m_fadeOut;
    m_state = kFXS_Ending;
}

int32_t MaterialEventInstance::Tick(float dt) {
    if (m_state != kFXS_Playing && m_state != kFXS_Ending)
        return m_state;
    if (m_endless || m_duration >= m_elapsed) {
        const float weight = EventFade(m_elapsed, m_duration, m_fadeIn, m_fadeOut, m_endless);
        CoRenderMesh* mesh = m_hidden ? nullptr : OwnerMesh();
        if (mesh != nullptr) {
            // Retried each step so that the set goes on once another has come off; the weight
            // written next replaces the initial 0 in the same step.
            ApplyIfFree(*mesh);
            mesh->SetMaterialModifierAlpha(weight);
        }
    } else {
        Stop();
    }
    m_elapsed += dt;
    return m_state;
}

}  // namespace Yx
