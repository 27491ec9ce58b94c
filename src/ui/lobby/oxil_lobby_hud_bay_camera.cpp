// The mech bay's camera and slot markers: cutscenes frame the mech, its
// emplacements or its pilot and move between them; the pilot is drawn
// emphasised while the camera shows it; one marker per slot stands on the
// stage over its joint. Presentation on this peer only.
#include <algorithm>
#include <climits>
#include <cmath>

#include "animation/co_skeleton.h"
#include "core/transform.h"
#include "game/mechs/co_inventory.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "game/player/co_camera.h"
#include "game/rules/game_rules.h"
#include "game/rules/lobby_rules_attributes.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "render/scene/co_render_mesh.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/hud_writes.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {

using namespace bay;

namespace {

// The variable names are interned once, in the function-local static of NodeVarsOf, so the frame
// update does not look up strings again. Position and status writes use these names with the slot
// number as the array index.
struct NodeVars {
    Name xs = Name::Intern("g_aNodeXs");
    Name ys = Name::Intern("g_aNodeYs");
    Name status = Name::Intern("g_aNodeStatus");
};
const NodeVars& NodeVarsOf() {
    static const NodeVars vars;
    return vars;
}

// The stage offsets of the legs', chassis' and paint job's markers.
constexpr int32_t kSlotOffsets[3] = {30, -80, -25};
// Covered positions' markers stand this far below the covering one.
constexpr int32_t kCoveredStep = 16;
// Radius of the sphere tested against the view frustum. A joint just outside the edge of the view
// keeps its marker as long as this sphere still touches the frustum.
constexpr float kNodeRadius = 1.0f;
// Indexed by slot - kHatSlot, so the order must follow the order of the pilot slots.
constexpr const char* kPilotJoints[3] = {"Hat", "Neck1", "Spine1"};

// Adds in 64 bits and clamps to the 32-bit range, because a projected point far outside the stage
// can already sit near the limit. INT32_MAX plus 16 stays INT32_MAX instead of overflowing, which
// would be undefined for signed integers.
int32_t AddClamped(int32_t value, int32_t offset) {
    return int32_t(std::clamp<int64_t>(int64_t(value) + offset, INT32_MIN, INT32_MAX));
}

// Used before projecting and again after it, since a finite point can still project to infinity or
// NaN when its divisor is zero. Such a value must not be converted to a stage integer.
bool FinitePoint(const vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The cutscene of an attribute name; the null reference for another name.
CutsceneResRef CameraCutsceneNamed(const LobbyRulesAttributes* attributes, const char* which) {
    // Missing rules attributes give the same null reference as an unknown name, so callers need
    // only test IsValid.
    if (attributes == nullptr || which == nullptr)
        return CutsceneResRef();
    // The table holds pointers into the attributes, so building it copies no cutscene reference;
    // only the matching one is copied on return.
    const struct {
        const char* name;
        const CutsceneResRef* ref;
    } table[] = {
        {"MechRiduCutscene", &attributes->mechRiduCutscene},
        {"EmpRiduCutscene", &attributes->empRiduCutscene},
        {"PilotRiduCutscene", &attributes->pilotRiduCutscene},
        {"EmpToMechCutscene", &attributes->empToMechCutscene},
        {"PilotToMechCutscene", &attributes->pilotToMechCutscene},
        {"MechToEmpCutscene", &attributes->mechToEmpCutscene},
        {"MechToPilotCutscene", &attributes->mechToPilotCutscene},
        {"MissionSelectCutscene", &attributes->missionSelectCutscene},
        {"CommsCutscene", &attributes->commsCutscene},
    };
    for (const auto& entry : table)
        if (String(entry.name) == which)
            return *entry.ref;
    return CutsceneResRef();
}

// The render mesh's mark counter, which draws it as the local player's
// (emphasised).
void RaiseEmphasis(Entity* entity, bool on) {
    // Switching on lifts a zero counter to one and leaves a higher one alone, so repeated calls do
    // not stack. Switching off takes one mark away and stops at zero, so marks beyond the first
    // survive.
    CoRenderMesh* mesh = CoRenderMesh::Of(entity);
    if (mesh == nullptr)
        return;
    int32_t& counter = mesh->GetMeshInstance().localPlayerMarks;
    if (on && counter == 0)
        counter = 1;
    else if (!on && counter > 0)
        --counter;
}

}  // namespace

// ---- Cutscenes.

void OxilLobbyHud::ApplyLobbyCameraSettings(CutsceneRef& cutscene, bool transition) {
    Cutscene& instance = cutscene.Instance();
    // A view holds the camera until it is stopped; a transition ends so
    // that its listener hears it.
    instance.playForever = !transition;
    // These two settings hold for views and transitions alike: the player cannot skip the bay
    // camera, and no letterbox bars are drawn.
    instance.skippable = false;
    instance.letterbox = false;
}

// Falls back to the identity when no mech is shown or it has no transform, so a cutscene placed
// with it then plays at the world origin.
Matrix44 OxilLobbyHud::GetShownMechTransform() const {
    const Entity* mech = GetShownMechEntity();
    CoTransform* transform = mech != nullptr ? mech->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsMatrix() : Matrix44::Identity();
}

// Plays a move between two views once, with this HUD listening for its end; OnCutsceneEvent then
// starts the view that m_cameraView names. The running camera cutscenes are stopped first, even
// when the new reference turns out to be invalid.
void OxilLobbyHud::PlayCameraTransition(const CutsceneResRef& cutscene) {
    StopCameraCutscenes();
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || !cutscene.IsValid())
        return;
    CutsceneRef* instance = manager->CreateCutsceneRef(cutscene);
    if (instance == nullptr)
        return;
    instance->SetOrigin(GetShownMechTransform());
    ApplyLobbyCameraSettings(*instance, true);
    // Both the member and the listener are set before playback starts, because OnCutsceneEvent
    // ignores any cutscene that is not m_transitionCutscene.
    m_transitionCutscene = instance;
    watched = instance;
    manager->AddListener(*this);
    manager->PlayCutscene(*instance);
}

// Plays a view that holds the camera until StopCameraCutscenes. A null origin leaves the cutscene
// at its own placement. An intro that is still running is paused first, and this happens even when
// the reference is invalid and no view follows.
void OxilLobbyHud::PlayCameraCutscene(const CutsceneResRef& cutscene, const Matrix44* origin) {
    StopCameraCutscenes();
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr)
        return;
    if (introCutscene != nullptr) {
        // The state is read after StopCameraCutscenes, which may just have resumed an intro paused
        // by an earlier view. Going from one view to the next therefore pauses it again.
        const int32_t state = manager->StateOf(introCutscene);
        if (state == CutsceneManager::kPlaying || state == CutsceneManager::kWaitingForFade) {
            manager->PauseCutscene(*introCutscene);
            // Remembers that the pause came from here, so only such a pause is undone by
            // StopCameraCutscenes. The HUD is enabled for as long as the intro is held.
            m_introPaused = true;
            SetEnabled(true);
        }
    }
    if (!cutscene.IsValid())
        return;
    CutsceneRef* instance = manager->CreateCutsceneRef(cutscene);
    if (instance == nullptr)
        return;
    if (origin != nullptr)
        instance->SetOrigin(*origin);
    ApplyLobbyCameraSettings(*instance, false);
    m_viewCutscene = instance;
    manager->PlayCutscene(*instance);
}

void OxilLobbyHud::PlayCameraCutscene(const char* which, bool atMech) {
    // Taken at the time of the call: the cutscene keeps this placement and is not moved here if
    // the mech moves later.
    const Matrix44 origin = GetShownMechTransform();
    PlayCameraCutscene(CameraCutsceneNamed(BayAttributes(), which), atMech ? &origin : nullptr);
}

// Ends the transition, then the view, then resumes an intro that a view had paused. Every play
// method calls it first, so at most one of the two cutscene members is set at a time. The members
// are cleared even without a manager.
void OxilLobbyHud::StopCameraCutscenes() {
    CutsceneManager* manager = CutsceneManager::Get();
    if (m_transitionCutscene != nullptr) {
        // Off the list first: the stop must not start the next view.
        if (manager != nullptr) {
            manager->RemoveListener(*this);
            manager->StopCutsceneNow(m_transitionCutscene, true);
        }
        watched = nullptr;
        m_transitionCutscene = nullptr;
    }
    if (m_viewCutscene != nullptr) {
        if (manager != nullptr)
            manager->StopCutsceneNow(m_viewCutscene, true);
        m_viewCutscene = nullptr;
    }
    if (m_introPaused) {
        m_introPaused = false;
        // The intro is resumed only if it is still paused; one that was stopped or has gone in the
        // meantime is left alone, and the HUD stays enabled.
        if (manager != nullptr && introCutscene != nullptr &&
            manager->StateOf(introCutscene) == CutsceneManager::kPaused) {
            SetEnabled(false);
            manager->PlayCutscene(*introCutscene);
        }
    }
}

void OxilLobbyHud::OnCutsceneEvent(CutsceneRef& cutscene) {
    // Events of other cutscenes are ignored, so only the end of the current transition starts a
    // view.
    if (&cutscene != m_transitionCutscene)
        return;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(*this);
    // Cleared before the next view is played, because PlayCameraCutscene begins with
    // StopCameraCutscenes, which would otherwise stop the transition that has just reported.
    m_transitionCutscene = nullptr;
    // LookAtSlot has already stored the destination here: 1 frames the emplacements, 2 the pilot,
    // and other values the mech.
    const char* view = m_cameraView == 1   ? "EmpRiduCutscene"
                       : m_cameraView == 2 ? "PilotRiduCutscene"
                                           : "MechRiduCutscene";
    PlayCameraCutscene(view, true);
}

// Chooses the move from the current view to the one that suits the slot. Views 1 and 2 lead only
// back to 0, so going from an emplacement to a pilot slot takes two calls: the first moves 1 to 0,
// the second 0 to 2. A slot that already fits the view starts no cutscene.
void OxilLobbyHud::LookAtSlot(int32_t slot) {
    const int32_t old = m_cameraView;
    const LobbyRulesAttributes* attributes = BayAttributes();
    auto transition = [&](const char* which) { PlayCameraTransition(CameraCutsceneNamed(attributes, which)); };
    int32_t next = old;
    if (old == 1) {
        if (!IsEmplacementSlot(slot)) {
            transition("EmpToMechCutscene");
            next = 0;
        }
    } else if (old == 2) {
        if (!IsPilotSlot(slot)) {
            transition("PilotToMechCutscene");
            next = 0;
        }
    } else if (IsEmplacementSlot(slot)) {
        transition("MechToEmpCutscene");
        next = 1;
    } else if (IsPilotSlot(slot)) {
        transition("MechToPilotCutscene");
        next = 2;
    } else {
        next = 0;
    }
    // Stored after the transition has been started and read when it ends, so the view that follows
    // is the new one.
    m_cameraView = next;
    // The highlight changes only when view 2 is entered or left. Calling it on each selection
    // would take away marks that RaiseEmphasis did not add.
    if (next == 2 && old != 2)
        SetPilotHighlight(true);
    else if (next != 2 && old == 2)
        SetPilotHighlight(false);
}

void OxilLobbyHud::SetPilotHighlight(bool on) {
    Entity* owner = Owner();
    if (owner == nullptr)
        return;
    // The pilot's accessories are separate entities with render meshes of their own, so each is
    // marked along with the body; otherwise only part of the figure would be emphasised.
    RaiseEmphasis(owner, on);
    if (const CoInventory* inventory = CoInventory::Of(owner))
        for (uint32_t i = 0; i < inventory->AccessoryCount(); ++i)
            RaiseEmphasis(inventory->AccessoryAt(i).entity.Peek(), on);
}

// ---- Markers.

bool OxilLobbyHud::BayCamera(Matrix44& viewProjection, ConvexVolume& volume) const {
    // Uses the active camera of the local player's entity, whichever cutscene or view drives it.
    // On false the outputs are untouched, and the caller must not project with them.
    CameraRegistry* registry = CameraRegistry::Get();
    CoCamera* camera = registry != nullptr ? registry->GetActiveCoCamera(GetLocalPlayerEntity()) : nullptr;
    if (camera == nullptr)
        return false;
    const Yx::CameraView view = camera->GetProjectionInfo();
    viewProjection = view.viewProjection;
    volume = view.frustum;
    return true;
}

namespace {
// The shown mech's body: the accessory its inventory's body name names.
Entity* MechBody(Entity* mech) {
    const CoInventory* inventory = CoInventory::Of(mech);
    return inventory != nullptr ? inventory->GetAccessoryByName(inventory->accessoryUsedForWeaponAttachment)
                                : nullptr;
}

bool JointPosition(Entity* entity, const char* joint, vec3& out) {
    if (entity == nullptr)
        return false;
    // A null joint asks for the entity's own position, which needs no skeleton.
    // ComputeNodePositions uses this for the mech body.
    if (joint == nullptr) {
        CoTransform* transform = entity->GetCoTransform();
        if (transform == nullptr)
            return false;
        out = transform->GetAbsPosition();
        return true;
    }
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    Transform world;
    if (skeleton == nullptr || !skeleton->GetJointWorldTransform(Name::Intern(joint), world))
        return false;
    out = world.position;
    return true;
}
// The record of a weapon slot, or null when the chassis gives no position.
const ItemSlot* CameraWeaponRecord(const OxilLobbyHud::BayMech& mech, int32_t slot) {
    return mech.items != nullptr ? mech.items->FindSlot(bay::SlotToInventorySlot(slot)) : nullptr;
}
}  // namespace

bool OxilLobbyHud::MechBodyPosition(const char* joint, vec3& out) const {
    return JointPosition(MechBody(GetShownMechEntity()), joint, out);
}

bool OxilLobbyHud::PilotJointPosition(const char* joint, vec3& out) const {
    return JointPosition(GetShownPlayerEntity(), joint, out);
}

// Tells how many following positions an item takes beyond its own. With a footprint of 3, the
// first position of a group covers min(2, 2) = 2 more, the second min(2, 1) = 1, and the last
// none. A slot without an inventory position, or a footprint below 2, covers nothing.
int32_t OxilLobbyHud::CoveredPositions(int32_t slot, uint32_t footprint) {
    const int32_t inventory = SlotToInventorySlot(slot);
    if (inventory < 0 || footprint < 2)
        return 0;
    // Never past the group's last position.
    const int32_t left = InventorySlotGroup(inventory) + 2 - inventory;
    return std::min(int32_t(footprint) - 1, left);
}

void OxilLobbyHud::ComputeNodePositions() {
    // One default entry per slot is laid down before anything can fail, so the list has its full
    // length even without a camera, and a slot skipped below keeps the default.
    m_nodePositions.ClearKeepStorage();
    for (int32_t i = 0; i < bay::kSlotCount; ++i)
        m_nodePositions.PushBack(NodePosition());
    Matrix44 viewProjection;
    ConvexVolume volume;
    if (!BayCamera(viewProjection, volume))
        return;
    BayMech mech;
    const bool shown = ReadShownMech(mech);
    vec3 body;
    const bool hasBody = MechBodyPosition(nullptr, body);
    int32_t covering = 0;
    for (int32_t slot = 0; slot < bay::kSlotCount; ++slot) {
        NodePosition& node = m_nodePositions[uint32_t(slot)];
        if (covering > 0) {
            const NodePosition& above = m_nodePositions[uint32_t(slot - 1)];
            // A covered position follows the one before it, so with a footprint of 3 and the first
            // marker at y 200 the next two stand at 216 and 232. The pair -1, -1 is passed on
            // unchanged, since adding the step would turn it into an ordinary position.
            node = above.x == -1 && above.y == -1 ? above : NodePosition{above.x, AddClamped(above.y, kCoveredStep)};
            --covering;
            continue;
        }
        vec3 world;
        bool has = false;
        if (slot <= kPaintJobSlot) {
            // The legs, chassis and paint job share the body's position; kSlotOffsets separates
            // their markers after projection.
            has = hasBody;
            world = body;
        } else if (IsWeaponSlot(slot)) {
            const ItemSlot* record = shown && hasBody ? CameraWeaponRecord(mech, slot) : nullptr;
            if (record != nullptr && record->status != kSS_Unavailable) {
                has = MechBodyPosition(WeaponJoint(slot), world);
                // Set even if this marker is culled below, so the covered positions inherit that
                // result instead of looking up joints of their own. The items are not null here,
                // because CameraWeaponRecord found a record in them.
                covering = CoveredPositions(slot, mech.items->GetItemSpan(SlotToInventorySlot(slot)));
            }
        } else if (IsPilotSlot(slot)) {
            has = PilotJointPosition(kPilotJoints[slot - kHatSlot], world);
        }
        // A position of exactly zero counts as not set. Emplacement slots match no branch above,
        // so they also end here with their default entry.
        if (!has || !FinitePoint(world) || (world.x == 0.0f && world.y == 0.0f && world.z == 0.0f) ||
            !volume.IntersectsSphere(world, kNodeRadius))
            continue;
        const vec3 projected = Matrix44::TransformProject(viewProjection, world);
        if (!FinitePoint(projected))
            continue;
        int32_t x = 0;
        int32_t y = 0;
        // Maps the projected range -1 to 1 onto 0 to 1 and flips y, as the stage counts downwards.
        // A point at 0.5, 0.5 becomes 0.75, 0.25, and the centre 0, 0 becomes 0.5, 0.5.
        VirtualToScreen((projected.x + 1.0f) * 0.5f, 0.5f - projected.y * 0.5f, x, y);
        if (slot <= kPaintJobSlot)
            y = AddClamped(y, kSlotOffsets[slot]);
        node = {x, y};
    }
}

// Rebuilds the status of every slot. Clearing the last list makes the next UpdateNodes send all of
// them again, since no entry is left to compare with.
void OxilLobbyHud::ComputeNodeStatus(bool clearLast) {
    if (clearLast)
        m_lastNodeStatus.ClearKeepStorage();
    m_nodeStatus.ClearKeepStorage();
    BayMech mech;
    const bool shown = ReadShownMech(mech);
    int32_t covering = 0;
    for (int32_t slot = 0; slot < bay::kSlotCount; ++slot) {
        int32_t status = kNodeEmpty;
        if (covering > 0) {
            // A covered position repeats the status of the slot before it. That entry exists
            // because exactly one status is pushed per slot, in slot order.
            status = m_nodeStatus[uint32_t(slot - 1)];
            --covering;
        } else if (slot <= kPaintJobSlot) {
            status = kNodeFilled;
        } else if (IsWeaponSlot(slot)) {
            const ItemSlot* record = shown ? CameraWeaponRecord(mech, slot) : nullptr;
            if (record != nullptr && record->status == kSS_Valid) {
                status = kNodeFilled;
                covering = CoveredPositions(slot, mech.items->GetItemSpan(SlotToInventorySlot(slot)));
            }
        } else if (IsEmplacementSlot(slot)) {
            if (shown) {
                const int32_t emplacementClass = slot - kFirstEmplacementSlot;
                // A class the chassis lacks is told apart from one that is merely empty. With no
                // mech shown, neither can be known and the slot stays empty.
                if (!HasEmplacementClass(emplacementClass))
                    status = kNodeAbsent;
                else
                    status = GetSlotItemId(slot).IsValid() ? kNodeFilled : kNodeEmpty;
            }
        } else {
            status = GetSlotItemId(slot).IsValid() ? kNodeFilled : kNodeEmpty;
        }
        m_nodeStatus.PushBack(status);
    }
}

void OxilLobbyHud::UpdateNodes() {
    // A delay of 3 skips two calls and lets the third through; a delay of 0 does not hold anything
    // back. The count runs down in any mode, before the mode is checked.
    if (m_nodeDelay > 0 && --m_nodeDelay > 0)
        return;
    if (m_mechBayMovie == nullptr ||
        (m_currentMode != kLHM_Inspect && m_currentMode != kLHM_Customize && m_currentMode != kLHM_LeaderboardMech))
        return;
    ComputeNodePositions();
    for (uint32_t i = 0; i < m_nodePositions.Count(); ++i) {
        const NodePosition& node = m_nodePositions[i];
        // Only changed entries reach the movie. The last list may be shorter after a reset;
        // entries are then appended in slot order, so index and slot stay the same.
        if (i < m_lastNodePositions.Count() && m_lastNodePositions[i] == node)
            continue;
        // The emplacement cross has no markers on the stage.
        if (!IsEmplacementSlot(int32_t(i))) {
            HudWriteNumber(m_mechBayMovie, NodeVarsOf().xs, double(node.x), int32_t(i));
            HudWriteNumber(m_mechBayMovie, NodeVarsOf().ys, double(node.y), int32_t(i));
        }
        // Recorded for emplacement slots too, although nothing was written for them; leaving them
        // out would shift the entries of later slots.
        if (i < m_lastNodePositions.Count())
            m_lastNodePositions[i] = node;
        else
            m_lastNodePositions.PushBack(node);
    }
    ComputeNodeStatus(false);
    for (uint32_t j = 0; j < m_nodeStatus.Count(); ++j) {
        if (j < m_lastNodeStatus.Count() && m_lastNodeStatus[j] == m_nodeStatus[j])
            continue;
        HudWriteNumber(m_mechBayMovie, NodeVarsOf().status, double(m_nodeStatus[j]), int32_t(j));
        if (j < m_lastNodeStatus.Count())
            m_lastNodeStatus[j] = m_nodeStatus[j];
        else
            m_lastNodeStatus.PushBack(m_nodeStatus[j]);
    }
}

}  // namespace Yx
