// ObjectScope: one streamed set of level objects built from one ObjectData
// resource, all placed at the scope's origin: its static collision body,
// its effects (FX world), lights (Game world) and ambient sounds, its render
// content, and its placed entities and occluders in a domain of its own.
// Tiles derive from it; the scope trigger makes free-standing scopes for
// named parts of a level. The creating owner calls CreateStaticCollision,
// CreateVisuals and CreatePlacedObjects in that order; destruction undoes
// all of it.
//
// Scene keys: a tile registers its render content under its coordinates;
// every other scope takes a pseudo key of its own, in columns no tile
// coordinate reaches (tiles stay within ±LevelData::kMaxTileCoordinate), so
// dropping one scope's content never drops another's.
//
// Effects, lights and sounds are keyed by their record ids, so a repeated
// creation pass over the same data keeps what exists. Sound handles and
// effects are presentation; the lights, the static body and the placed
// entities are simulation state made alike on every peer.
//
// Ownership: an owner (scope trigger, tile manager) that deletes the scope
// itself marks it owned, and the debug script function then refuses it.
// Threading: simulation (main) thread only.
#pragma once
#include <cstdint>

#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/pair.h"
#include "core/string.h"
#include "core/vec3.h"
#include "navigation/object_data.h"
#include "object/entity/entity_handle.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_ref.h"

namespace Yx {

class Domain;
class PkRigidBody;

class ObjectScope : public RTTIObject {
    YX_RTTI_DECLARE(ObjectScope)
public:
    using EntityTable = HashTable<uint32_t, EntityHandle>;
    using SoundTable = HashTable<uint32_t, SoundHandle>;
    using SceneKey = Pair<int32_t>;

    // Pseudo scene-key columns: beyond every tile column; named and
    // unnamed scopes of one data still differ.
    static constexpr int32_t kNamedSceneColumn = -65536 - 12;
    static constexpr int32_t kUnnamedSceneColumn = -65536 - 128;
    // The longest name of an effect or light entity ("FX%i_%s").
    static constexpr uint32_t kMaxObjectNameLength = 63;
    // The static body's collision filter info (kLAYER_Fixed), restitution
    // and the property that marks it for the broad-phase border.
    static constexpr uint32_t kStaticFilterInfo = 9;
    static constexpr float kStaticRestitution = 0.1f;

    // No data; an unnamed pseudo key.
    ObjectScope();
    // A scope of data (may be null) under name (may be empty).
    ObjectScope(const RsRef<ObjectData>& data, const Name& name);
    ~ObjectScope() override;
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

    const Name& GetName() const { return m_name; }
    const RsRef<ObjectData>& GetData() const { return m_data; }
    const vec3& GetOrigin() const { return m_origin; }
    void SetOrigin(const vec3& origin) { m_origin = origin; }
    const SceneKey& GetSceneKey() const { return m_sceneKey; }
    Domain* GetDomain() const { return m_domain; }
    // The domain leaves the scope (the caller deletes it).
    void ClearDomain() { m_domain = nullptr; }
    EntityHandle GetStaticObjectsEntity() const { return m_staticEntity; }
    PkRigidBody* GetStaticBody() const { return m_staticBody; }
    bool AreObjectsCreated() const { return m_objectsCreated; }
    const EntityTable& Effects() const { return m_effects; }
    const EntityTable& Lights() const { return m_lights; }
    const SoundTable& Sounds() const { return m_sounds; }

    // Set by an owner that deletes the scope itself.
    bool IsOwned() const { return m_owned; }
    void SetOwned(bool owned) { m_owned = owned; }

    // The static collision body of the data's collision shape, in the Game
    // world's physics world, and its entity "StaticObjs_<name>" in the
    // Terrain domain. Nothing without data or a loadable shape.
    void CreateStaticCollision();
    // Registers the scope with the scene graph as a pseudo tile, then
    // CreateObjects with the Terrain domain.
    void CreateVisuals();
    // Effects, lights and sounds of the data, and its render content; once
    // until DestroyObjects.
    void CreateObjects(const char* nameText, Domain* domain);
    // The scope's domain with its placed entities and occluders.
    void CreatePlacedObjects();
    // Destroys the effects, lights and sounds, and drops the render content.
    void DestroyObjects();
    // Removes and releases the static body and destroys its entity.
    void DestroyStaticCollision();

    // One pass over records: an entry of previous whose entity still lives
    // moves to created; every other record makes a new entity (FX world for
    // effects, Game world for lights) in domain. Answers how many were made.
    static uint32_t CreateEffects(const char* nameText, const vec3& origin, const Array<ObjectEffectRecord>& records,
                                  Domain* domain, EntityTable& previous, EntityTable& created);
    static uint32_t CreateLights(const char* nameText, const vec3& origin, const Array<ObjectLightRecord>& records,
                                 Domain* domain, EntityTable& previous, EntityTable& created);
    // The same for sounds: an entry of previous moves; every other record
    // is started as a 3-D sound. Answers how many were started.
    static uint32_t PlaySounds(const Array<ObjectSoundRecord>& records, const vec3& origin, SoundTable& previous,
                               SoundTable& created);

    // What changes when a tile's placed objects go from oldData to newData:
    // records of newData whose placed-object id oldData lacks (all of them
    // without oldData), and the live entities among entities whose
    // placed-object id newData lacks. Stale handles of entities are
    // released and set to -1.
    static void DiffPlacedObjects(const ObjectData* oldData, const ObjectData& newData, Array<EntityHandle>& entities,
                                  Array<EntityHandle>& toDestroy, Array<ObjectPrototypeRecord>& toCreate);
    // Destroys the listed entities (detached from their domains), processes
    // the Game world's destroy list (at the end of the component passes when
    // called inside them), then creates the listed records.
    static void ApplyPlacedObjectChanges(Array<EntityHandle>& toDestroy, const Array<ObjectPrototypeRecord>& toCreate,
                                         Domain* domain, const vec3& origin);

    // Destroys the table's live entities and releases every handle.
    static void DestroyTableEntities(EntityTable& table);
    // Stops the table's sounds at once.
    static void StopTableSounds(SoundTable& table);

    // "FX%i_%s" and the like, cut to kMaxObjectNameLength characters.
    static String ObjectName(const char* prefix, uint32_t id, const char* nameText);

protected:
    // Tiles register under their own coordinates.
    void SetSceneKey(const SceneKey& key) { m_sceneKey = key; }
    // A tile's variant changes its data.
    void SetData(const RsRef<ObjectData>& data) { m_data = data; }

private:
    static SceneKey NextPseudoKey(bool named);

    Name m_name;
    vec3 m_origin{0, 0, 0};
    SceneKey m_sceneKey;
    RsRef<ObjectData> m_data;
    EntityHandle m_staticEntity = kNoEntity;
    PkRigidBody* m_staticBody = nullptr;
    RsRef<CollisionShape> m_shape;
    bool m_shapeLocked = false;
    Domain* m_domain = nullptr;
    bool m_objectsCreated = false;
    bool m_owned = false;
    EntityTable m_effects{kMEMTAG_Level};
    EntityTable m_lights{kMEMTAG_Level};
    SoundTable m_sounds{kMEMTAG_Level};
};

}  // namespace Yx
