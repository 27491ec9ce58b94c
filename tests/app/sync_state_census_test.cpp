// Every component type the program registers either adds its own words to
// the tick state checksum or is listed here with the reason it has none, so
// that a new component with lock-step state cannot slip out of the checksum
// unnoticed, and a listed one that gains a hash leaves the list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "object/entity/component.h"
#include "object/entity/sync_state.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

struct NoHash {
    const char* type;
    const char* reason;
};

// The types whose state the checksum takes through something else, or that
// hold none the simulation decides.
constexpr NoHash kNoSyncStateByDesign[] = {
    // Presentation: drawn, heard or shown, never read back.
    {"CoActiveProjectedLight", "a light: drawing only"},
    {"CoBuiltinShape", "a debug shape: drawing only"},
    {"CoDebugRender", "debug drawing only"},
    {"CoFadeOut", "a fade of the entity's meshes: drawing only"},
    {"CoIncluder", "visibility volumes of the renderer"},
    {"CoOccluder", "visibility volumes of the renderer"},
    {"CoOxilVideoMaterial", "a video on a material: drawing only"},
    {"CoPointLight", "a light: drawing only"},
    {"CoProjectedLight", "a light: drawing only"},
    {"CoRenderFoliage", "foliage drawing only"},
    {"CoRenderMesh", "meshes and their drawing state; hit boxes come from the skeleton"},
    {"CoVideoMaterial", "a video on a material: drawing only"},
    {"CoEffect", "effect instances, presentation in their own lists"},
    {"CoIdleSound", "a sound"},
    {"CoSoundFilter", "an audio filter"},
    {"CoVoice", "dialogue audio; the chatter the rules decide is in the rules' words"},
    {"CoChassis", "the chassis' sounds and effects; its wander draws from LocalRandom"},
    {"CoSimulation", "secondary motion of joint chains (tails, cables, hair) on the drawn pose"},
    {"CoSimulation_D23_Tall", "secondary motion of joint chains on the drawn pose"},
    {"CoCustomSimulation", "secondary motion of joint chains on the drawn pose"},
    // Views and controllers of this machine alone, which differ between
    // peers by design.
    {"CoCameraController", "the local view"},
    {"CoDebugCameraController", "the local view"},
    {"CoFirstPersonController", "the local view"},
    {"CoFixedCameraController", "the local view"},
    {"CoGameCameraController", "the local chase view; the aim the simulation reads comes through the lock-step pad"},
    {"CoModelViewController", "the local view of the lobby's model screens"},
    {"CoRailCameraController", "the local view"},
    {"CoScriptCameraController", "the local view"},
    {"CoControllerLocalPlayer", "lives in the LocalGame world; writes nothing of the Game world"},
    {"CoControllerPlayer", "the players' controllers' base: the HUD and the local interactor; the simulated "
                           "controller adds what of it the simulation decides"},
    {"CoControllerLobbyPlayer", "the lobby, which is not lock-step"},
    {"CoCommander", "the lobby's commander: not lock-step, follows the local player's station"},
    // Settings from the prototype only: the data digest covers them.
    {"CoAccessoryDamageable", "prototype settings only"},
    {"CoCrush", "prototype settings only"},
    {"CoPush", "prototype settings only"},
    {"CoNavWaypoint", "a marker of the navigation data"},
    {"CoObstacle", "a marker that avoiding units consider"},
    {"CoPlayerStart", "a marker the rules choose starts from"},
    {"CoSpline", "points built from the level's data when added"},
    {"CoTileListener", "a marker the tile streamer follows"},
    // State that the checksum takes elsewhere.
    {"CoActionQueue", "its queued actions are the state machine's, hashed with every entity"},
    {"CoPlayVignette", "the actor's lock is its AI's state, the body's fixing the physics words; the cutscene "
                       "is presentation"},
    {"CoScript", "the script's state is the rules' and missions'"},
    {"CoSoundData", "the sound groups its entity needs loaded: sound only"},
    {"CoSoundEmitter", "a positional sound and its mute flag: sound only"},
    {"CoMetaEnvironment", "its counts are its member triggers' occupants, hashed with them; its climate layer is "
                          "the climate manager's"},
    {"CoDummyPhysics", "its bodies are in the physics world, whose words the checksum takes"},
    {"CoRagdoll", "its bodies are in the physics world, whose words the checksum takes"},
    {"CoRagdollCharacter", "its bodies are in the physics world, whose words the checksum takes"},
    {"CoRagdollGib", "its bodies are in the physics world, whose words the checksum takes"},
};

const char* ReasonFor(const char* type) {
    for (const NoHash& entry : kNoSyncStateByDesign)
        if (std::strcmp(entry.type, type) == 0)
            return entry.reason;
    return nullptr;
}

bool IsComponentType(const RTTIType& type) {
    for (const RTTIType* at = &type; at != nullptr; at = at->Parent())
        if (at == &Component::StaticType())
            return &type != &Component::StaticType();
    return false;
}

// Whether a default instance of type adds words of its own to a hash.
bool AddsSyncWords(const RTTIType& type) {
    RTTIObject* object = type.CreateInstance();
    auto* component = static_cast<Component*>(object);
    SyncStateHash hash;
    const uint32_t empty = hash.Value();
    component->HashSyncState(hash);
    const bool adds = hash.Value() != empty;
    delete object;
    return adds;
}

TEST(SyncStateCensus, EveryComponentTypeHashesItsStateOrSaysWhyNot) {
    std::vector<const RTTIType*> types;
    TypeRegistry::ForEach(
        [](void* context, const RTTIType& type) {
            if (IsComponentType(type) && !type.IsAbstract() && type.HasOwnTypeInfo())
                static_cast<std::vector<const RTTIType*>*>(context)->push_back(&type);
        },
        &types);
    ASSERT_GT(types.size(), 50u);
    std::string unlisted;
    std::string listedButHashing;
    for (const RTTIType* type : types) {
        const bool adds = AddsSyncWords(*type);
        const char* reason = ReasonFor(type->CStr());
        if (!adds && reason == nullptr)
            unlisted += std::string(" ") + type->CStr();
        if (adds && reason != nullptr)
            listedButHashing += std::string(" ") + type->CStr();
    }
    EXPECT_EQ(unlisted, "") << "component types with no HashSyncState and no reason in the list";
    EXPECT_EQ(listedButHashing, "") << "listed types that now hash their state: take them off the list";
}

}  // namespace
}  // namespace Yx
