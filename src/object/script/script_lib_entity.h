// Entity placement for scripts, in the game namespace (entities as objects
// or names; positions in world units; orientations as Euler angles in
// degrees: pitch, yaw, roll):
//
//   SetAttachParent(entity, parent|nil)  attaches under parent's transform
//                                        keeping the world placement; true
//                                        when done
//   GetAttachParent(entity)              the parent transform's entity
//   Set/GetAbsPosition, Set/GetRelPosition        (entity [, x, y, z])
//   Set/GetAbsOrientation, Set/GetRelOrientation  (entity [, pitch, yaw, roll])
//   GetForward(entity)                   the transform's forward vector
//   GetDistBetween(a, b), GetDistBetween2D(a, b) (ignoring height),
//   GetDistanceSquared(a, b), IsEntityCloseToEntity(a, b, distance)
//   FaceEntity(entity, target)           turns entity about the vertical
//                                        axis towards target
//   GetPosRelForwardVec(entity, x, y, z) the point at that offset in the
//                                        entity's own frame
//
// An entity without a transform gives no values (setters do nothing).
#pragma once
