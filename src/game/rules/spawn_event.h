// SpawnEvent ("SEvnt" resources): an event the spawn manager lets strike
// during a mission (an air raid, artillery, gas, mines). This is the base
// the event kinds derive from; a resource's text names its kind, which the
// reader creates. The spawn manager runs a clone of the loaded event: it
// begins it, ticks it until it is finished, and stops it.
//
// Ownership: the resource system owns loaded events; a clone belongs to
// whoever asked for it. Main thread only.
#pragma once

#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class SpawnManager;

class SpawnEvent : public RTTIObject {
    YX_RTTI_DECLARE(SpawnEvent)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    ~SpawnEvent() override = default;

    virtual void Begin() = 0;
    // dt in seconds.
    virtual void Tick(SpawnManager* manager, float dt) = 0;
    virtual bool IsFinished(SpawnManager* manager) = 0;
    virtual void Stop() = 0;
    // Ends the event leaving nothing behind; most kinds have nothing to
    // clear.
    virtual void CleanStop() {}
    // A new copy, owned by the caller.
    virtual SpawnEvent* Clone() const = 0;
};

using SpawnEventRef = RsRef<SpawnEvent>;

}  // namespace Yx
