// AIControllerLink: what the reservation and the circle actions ask of a
// unit's AI controller, declared here ahead of the controller itself (which
// implements it): the unit's circling object and whether the controller
// accepts an entity as its target. A unit "has an AI controller" when the
// component in its controller slot implements this interface.
//
// Main thread, inside the Game world's tick.
#pragma once

namespace Yx {

class Entity;
class TargetCircling;

class AIControllerLink {
public:
    // The circling object the controller owns (its circling handler), or
    // null.
    virtual TargetCircling* GetTargetCirclingHandler() = 0;
    // Whether the controller would take target as its target.
    virtual bool IsValidTarget(const Entity* target) = 0;

    // The link of entity's controller slot; null for a null entity or a
    // controller that does not implement it.
    static AIControllerLink* Of(const Entity* entity);

protected:
    ~AIControllerLink() = default;
};

}  // namespace Yx
