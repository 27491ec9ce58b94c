/*
 * Turns a muzzle entity and lays a mine whenever its angle passes a slot that has no live mine.
 * OnAdded creates the muzzle and sizes two parallel arrays, slot angles and mine references, which
 * must keep the same length because one index serves both. Tick advances the angle, compares the
 * stretch just covered with each slot and hands vacant ones to LayMine, which fills the slot's
 * reference. DetonateMines works on the same references but leaves the turning alone, so laying
 * goes on afterwards.
 */
#include "game/components/co_mine_layer.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "core/transform.h"
#include "effects/effect_manager.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_messages.h"
#include "game/combat/emplacement_owner.h"
#include "game/combat/weapon_helpers.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CoMineLayer, Component)

namespace {

constexpr float kFullTurn = 360.0f;  // degrees
// The largest angular impulse about an axis: a draw of 0.5 gives 75, a draw of -1 gives -150.
constexpr float kMineSpin = 150.0f;

}  // namespace

const AttributeList& CoMineLayer::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoMineLayer, Component>([](AttributeDeclarer<CoMineLayer>& d) {
        using C = CoMineLayer;
        constexpr const char* kRecord = "CoMineLayer";
        // clang-format off
        d.Member("MineProto", &C::mineProto).SetDescription("Prototype used to create the mine.");
        d.Member("MuzzleProto", &C::muzzleProto).SetDescription("Prototype used to create the gun muzzle portion that's oriented to fire the mines.");
        d.Member("MuzzleAttachJoint", &C::muzzleAttachJoint).SetDescription("Joint to attach the muzzle to.");
        d.Member("CreateMineEffect", &C::createMineEffect).SetDescription("Effect to play when a mine is created.");
        d.Member("MineCreationSound", &C::mineCreationSound).SetDescription("The sound played when a land mine is pooped out.");
        d.Member("MaxNumMines", &C::maxNumMines).SetDefault(Any::Make(int32_t(4))).SetDescription("Maximum number of mines to maintain.");
        // In degrees per second: at the default 1 a full turn takes 360 seconds, which is also how
        // long a slot passed while occupied waits for its next chance.
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::rotationSpeed), "RotationSpeed", kRecord)).SetDefault(Any::MakeFloat(1.0f)).SetDescription("Speed at which the muzzle rotates to create mines.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(&C::mineCreationForce), "MineCreationForce", kRecord)).SetDefault(Any::Make(vec3(0.0f, 10.0f, 10.0f))).SetDescription("Force applied to mine on creation.");
        // clang-format on
    });
}

CoMineLayer* CoMineLayer::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoMineLayer>() : nullptr;
}

CoMineLayer::CoMineLayer() : m_mines(kMEMTAG_Gameplay), m_slotAngles(kMEMTAG_Gameplay) {}

CoMineLayer::~CoMineLayer() = default;

// A destroyed mine may still be referenced, so it is filtered out here; its slot counts as vacant
// at once.
Entity* CoMineLayer::Mine(uint32_t slot) const {
    Entity* mine = slot < m_mines.Count() ? m_mines[slot].Peek() : nullptr;
    return mine != nullptr && !mine->IsDestroyed() ? mine : nullptr;
}

// Disabling only stops Tick: the angle and the laid mines stay, and enabling resumes from the same
// angle.
void CoMineLayer::HandleMessage(Message& message) {
    if (message.IsA(TurretDisableMessage::StaticType()))
        m_active = false;
    else if (message.IsA(TurretEnableMessage::StaticType()))
        m_active = true;
}

void CoMineLayer::OnAdded() {
    CreateMuzzle();
    const uint32_t count = uint32_t(maxNumMines > 0 ? maxNumMines : 0);
    // When the size is refused both arrays are emptied, so Tick finds no slot to lay. The muzzle
    // already exists by then and still turns.
    if (!m_slotAngles.TryResize(count)) {
        Trace::Printf(TT_Gameplay, TL_Error, "CoMineLayer: MaxNumMines %d refused; no mines are laid", maxNumMines);
        m_slotAngles.Clear();
        ResizeEntityRefs(m_mines, 0, true);
        return;
    }
    ResizeEntityRefs(m_mines, count, false);
    // In float, and the last slot at exactly 360 whatever the count (a
    // rounded step times the count may miss it).
    for (uint32_t i = 0; i < count; ++i)
        m_slotAngles[i] = i + 1 == count ? kFullTurn : kFullTurn / float(count) * float(i + 1);
}

void CoMineLayer::CreateMuzzle() {
    Entity* self = GetEntity();
    Entity* muzzle = m_muzzle.Peek();
    CoTransform* own = self != nullptr ? self->GetCoTransform() : nullptr;
    // A muzzle that is still alive is kept, so a repeated call doesn't create a second one.
    if ((muzzle != nullptr && !muzzle->IsDestroyed()) || muzzleProto.Get() == nullptr || own == nullptr)
        return;
    muzzle = Prototype::CreateEntity(own->GetAbsPosition(), muzzleProto.Get(), self->GetDomain(),
                                     Prototype::kCreate_AddToWorld, quat(), self->GetWorld());
    CoTransform* transform = muzzle != nullptr ? muzzle->GetCoTransform() : nullptr;
    if (transform != nullptr) {
        // Without a joint name the muzzle hangs on the entity's own transform. With a name but no
        // skeleton it is not attached and stays where it was created.
        if (muzzleAttachJoint.IsEmpty()) {
            const Transform zero;
            transform->SetParent(own, &zero);
        } else if (CoSkeleton* skeleton = self->GetComponent<CoSkeleton>()) {
            skeleton->AttachToJoint(*transform, muzzleAttachJoint, Transform());
        }
    }
    m_muzzle.Set(muzzle);
}

void CoMineLayer::OnRemoved() {
    if (Entity* muzzle = m_muzzle.Peek(); muzzle != nullptr && !muzzle->IsDestroyed())
        muzzle->Destroy();
    m_muzzle.Set(nullptr);
}

void CoMineLayer::Tick(float dt) {
    Entity* muzzle = m_muzzle.Peek();
    CoTransform* transform = muzzle != nullptr && !muzzle->IsDestroyed() ? muzzle->GetCoTransform() : nullptr;
    if (!m_active || transform == nullptr)
        return;
    const float previous = m_muzzleAngle;
    m_muzzleAngle += rotationSpeed * dt;
    const float a = m_muzzleAngle * kDegToRad;
    // Angle 0 faces +Z and 90 faces +X. The orientation is absolute, so slots are world directions
    // and don't turn with the entity. It is set before position and rotation are read, so a mine
    // leaves along the new facing.
    transform->SetAbsOrientation(quat::LookRotation(vec3(Sin(a), 0.0f, Cos(a)), vec3(0.0f, 1.0f, 0.0f)));
    if (mineProto.Get() != nullptr) {
        const vec3 position = transform->GetAbsPosition();
        const quat rotation = transform->GetAbsOrientation();
        // The lower bound is exclusive and the upper inclusive, so landing exactly on a slot
        // counts once. A step from 89.5 to 90.2 passes slot 90; the next step starts at 90.2 and
        // doesn't.
        for (uint32_t i = 0; i < m_slotAngles.Count(); ++i)
            if (previous < m_slotAngles[i] && m_slotAngles[i] <= m_muzzleAngle && Mine(i) == nullptr)
                LayMine(i, position, rotation);
    }
    // Wraps only after the slot test, since the slot at 360 must be compared with the unwrapped
    // angle: 359.5 to 360.3 passes it, then 0.3 is kept.
    if (m_muzzleAngle > kFullTurn)
        m_muzzleAngle -= kFullTurn;
}

void CoMineLayer::LayMine(uint32_t slot, const vec3& position, const quat& rotation) {
    Entity* self = GetEntity();
    Entity* mine = Prototype::CreateEntity(position, mineProto.Get(), self->GetDomain(), Prototype::kCreate_AddToWorld,
                                           quat(), self->GetWorld());
    // The slot stays vacant, so the next pass tries again.
    if (mine == nullptr)
        return;
    if (CoPhysics* physics = mine->GetComponent<CoPhysics>()) {
        RandomGenerator& rng = GetRNG();
        // Each draw has its own statement because C++ leaves the evaluation order of function
        // arguments open, and lock-step needs m, r1, r2 in that order. With m at 1.1 the default
        // force becomes (0, 11, 11) in the muzzle's frame.
        const float m = rng.FloatInRange(0.9f, 1.1f);
        physics->AddLinearImpulse(quat::Rotate(mineCreationForce, rotation) * m);
        const float r1 = rng.FloatInRange(-1.0f, 1.0f);
        const float r2 = rng.FloatInRange(-1.0f, 1.0f);
        physics->AddAngularImpulse(vec3(kMineSpin * r1, 0.0f, kMineSpin * r2));
    }
    // The mine's owner is whoever placed the emplacement, not the emplacement itself; without a
    // placer no owner is set here.
    if (CoSelfDestruct* destruct = CoSelfDestruct::Of(mine))
        if (Entity* placer = GetEmplacementOwner(*self))
            destruct->SetOwner(placer);
    m_mines[slot].Set(mine);
    const EntityWorld* world = self->GetWorld();
    if (createMineEffect.IsValid())
        SpawnEffect(nullptr, int32_t(world != nullptr ? world->Index() : 0), createMineEffect, position, rotation);
    PlayWeaponSoundAt(mineCreationSound, position);
}

void CoMineLayer::DetonateMines() {
    for (uint32_t i = 0; i < m_mines.Count(); ++i) {
        Entity* mine = Mine(i);
        if (mine == nullptr) {
            m_mines[i].Set(nullptr);
            continue;
        }
        // The slot keeps its reference while the fuse burns, so Tick can't refill it until the
        // mine is destroyed. Only this branch takes a draw.
        if (CoSelfDestruct* destruct = CoSelfDestruct::Of(mine))
            destruct->LightFuse(GetRNG().UnitFloat());
        else
            mine->Destroy();
    }
}

void CoMineLayer::HashSyncState(SyncStateHash& hash) const {
    hash.Bool(m_active);
    hash.Float(m_muzzleAngle);
    hash.Int(m_muzzle.Handle());
    // One count serves both arrays, as OnAdded gives them equal length.
    hash.Word(m_mines.Count());
    for (const EntityRef& mine : m_mines)
        hash.Int(mine.Handle());
    for (float angle : m_slotAngles)
        hash.Float(angle);
}

}  // namespace Yx
