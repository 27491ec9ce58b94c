// What the inventory's source files share (not for other libraries).
// Main thread.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/transform.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoInventory;
class MechItem;
class RsClumpInstance;
class CoSkeleton;
class Entity;
class EntityRef;

// The joint slot's weapon hangs on (InventorySlots 0-13); empty for the
// melee and ranged slots and for any other value.
Name SlotJointName(int32_t slot);
// The entity while it lives and is not queued for destruction; a handle
// whose entity is gone is released (the const form only peeks).
Entity* LiveEntity(EntityRef& ref);
Entity* LiveEntity(const EntityRef& ref);
// The skeleton weapons attach to: that of the accessory named by
// AccessoryUsedForWeaponAttachment when it exists, else the holder's.
CoSkeleton* WeaponAttachSkeleton(const CoInventory& inventory);
// The entity's absolute placement (identity without a transform).
Transform AbsTransformOf(Entity& entity);

// An item's resource-group hold replaced: the new one is taken before the
// old goes, so a group both use stays loaded; an invalid item holds none.
void ReplaceHold(RsClumpInstance*& hold, RsRef<MechItem> item);
void ReleaseHold(RsClumpInstance*& hold);

}  // namespace Yx
