#include "sim/sim_test_support.h"

#include <cstring>
#include <map>
#include <memory>

#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "sim/oxil_sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(SimProbe, Component)

namespace test {

// A function-local static is built on first use, so the log is there whichever file asks first.
std::vector<std::string>& SimLog() {
    static std::vector<std::string> log;
    return log;
}

namespace {

void Log(const std::string& line) { SimLog().push_back(line); }

// Parents of the types that derive from others; the rest derive from
// Component. Derived types come before their bases in the world's lists.
const std::map<std::string, std::string>& ParentNames() {
    static const std::map<std::string, std::string> parents = {
        {"CoPhysicsRigidBody", "CoPhysics"},   {"CoPhysicsFixedRigidBody", "CoPhysicsRigidBody"},
        {"CoPhysicsCharacter", "CoPhysics"},   {"CoPhysicsRover", "CoPhysics"},
        {"SimUnitNavigation", "CoNavigation"},
    };
    return parents;
}

// Owns the made types until the program ends. They are held by pointer so that their addresses,
// which the registry and derived types refer to, stay put as the map grows.
std::map<std::string, std::unique_ptr<RTTIType>>& MadeTypes() {
    static std::map<std::string, std::unique_ptr<RTTIType>> types;
    return types;
}

// Answers a registered type as it is, and otherwise makes the parent first, since a type needs its
// parent's address. CoPhysicsFixedRigidBody leads to CoPhysicsRigidBody, then to CoPhysics, which
// has no entry in the parent table and so derives from Component.
const RTTIType& MakeType(const std::string& name) {
    if (const RTTIType* existing = TypeRegistry::FindByName(name.c_str()))
        return *existing;
    auto parent = ParentNames().find(name);
    const RTTIType& parentType = parent != ParentNames().end() ? MakeType(parent->second) : Component::StaticType();
    auto type =
        std::make_unique<RTTIType>(Name::Intern(name.c_str()), &parentType, nullptr, nullptr,
                                   &CreateRTTIInstance<SimProbe>, nullptr, uint32_t(sizeof(SimProbe)), kMEMTAG_Entity);
    // Taken before the move, which empties the pointer but leaves the type where it is.
    const RTTIType& made = *type;
    MadeTypes()[name] = std::move(type);
    return made;
}

// The newest living SimSeams, or null when there is none.
SimSeams* g_current = nullptr;

// Answers null when makePhysics is off, which gives a test a world without physics. SimSeams only
// notes the pointer so that tests can reach the double, and does not delete it; index must be
// below 5, the size of that array.
PhysicsWorld* CreatePhysics(uint32_t index, const PhysicsSettings&) {
    SimSeams& seams = SimSeams::Current();
    if (!seams.makePhysics)
        return nullptr;
    seams.physicsWorlds[index] = new FakePhysicsWorld;
    return seams.physicsWorlds[index];
}

std::string TypeOf(const Component& component) { return component.GetType().CStr(); }

}  // namespace

// Can be called repeatedly, because MakeType finds what an earlier call registered. The three
// extra names are made here in case the tick lists lack them.
void EnsureSimTypes() {
    for (const char* name : OxilSimWorld::kListTypeNames)
        MakeType(name);
    for (const char* name : {"CoPhysicsCharacter", "CoPhysicsRover", "SimUnitNavigation"})
        MakeType(name);
}

// A name outside the lists also works: SimProbe is found as registered, and an unknown name
// becomes a new type under Component.
const RTTIType& SimType(const char* name) {
    EnsureSimTypes();
    return MakeType(name);
}

// The domain may be null, as the frame tests pass it. The cast relies on the named type deriving
// from Component.
Component* Spawn(SimWorld& world, Domain* domain, const char* typeName, const char* entityName) {
    Entity* entity = Entity::Create(Name::Intern(entityName), &world, domain);
    Component* component = static_cast<Component*>(SimType(typeName).CreateInstance());
    entity->AddComponent(component);
    return component;
}

void FakePhysicsWorld::Step(float) {
    ++steps;
    Log("physics step");
}

void FakePhysicsWorld::UpdateAfterStep() { Log("after step"); }

// Sets a flag and logs nothing, so teardown leaves no entry among the logged steps.
void FakePhysicsWorld::TearDownContents() { tornDown = true; }

void LoggingListener::OnPreStep(float) {
    // Logged before any removal, so the listener's last pre-step still shows. The removals then
    // happen inside the callback, while the step is under way; without a world they are skipped.
    Log(name + " pre-step");
    if (removeSelf && world != nullptr)
        world->RemovePhysicsListener(this);
    if (removeOther != nullptr && world != nullptr)
        world->RemovePhysicsListener(removeOther);
}

void LoggingListener::OnPostStep(float) { Log(name + " post-step"); }

// Each Set function returns what was installed before, and the members keep it for the destructor.
// The input is swapped in the initialiser list, the hooks in the body once g_current points here.
// A nested SimSeams clears the log of the outer one too.
SimSeams::SimSeams() : m_input(SetSimWorldInput(this)), m_previous(g_current) {
    EnsureSimTypes();
    g_current = this;
    SimLog().clear();

    PhysicsHooks physics{};
    physics.createWorld = &CreatePhysics;
    physics.createSharedObjects = [] { ++Current().sharedObjects; };
    physics.releaseSharedObjects = [] { --Current().sharedObjects; };
    physics.levelUnloaded = [] { ++Current().levelUnloads; };
    physics.shutdownKit = [] { ++Current().kitShutdowns; };
    physics.applyPendingChanges = [](Component& c) { Log("apply " + TypeOf(c)); };
    physics.queueCharacterUpdate = [](Component& c, TaskDispatcher&) { Log("queue " + TypeOf(c)); };
    physics.queueRoverUpdate = [](Component& c, TaskDispatcher&) { Log("queue " + TypeOf(c)); };
    physics.releaseStepContacts = [](SimWorld&) { Log("release contacts"); };
    m_physics = SetPhysicsHooks(physics);

    AnimationHooks animation{};
    animation.queueSkeletonUpdate = [](Component&, TaskDispatcher&) {
        Log("queue skeleton");
        return true;
    };
    animation.finishSkeleton = [](Component&) { Log("finish skeleton"); };
    animation.notifySkeletonListeners = [](Component&) { Log("notify skeleton"); };
    m_animation = SetAnimationHooks(animation);

    NavigationHooks navigation{};
    navigation.setStep = [](Component& c, float) { Log("nav step " + TypeOf(c)); };
    navigation.isActive = [](const Component&) { return Current().navigationActive; };
    navigation.update = [](Component& c) { Log("nav update " + TypeOf(c)); };
    navigation.avoidanceBegin = [] { Log("avoidance begin"); };
    navigation.avoidanceEnd = [] { Log("avoidance end"); };
    navigation.dispatchNavResults = [] { Log("nav results"); };
    navigation.processPathRequests = [] { Log("path requests"); };
    navigation.dispatchHighLevelResults = [] { Log("high-level results"); };
    m_navigation = SetNavigationHooks(navigation);

    PresentationHooks presentation{};
    // These two calls are accepted without a log entry, so expected logs need not mention them.
    presentation.clearSimSubmitBuffer = [] {};
    presentation.setSimTicked = [](bool) {};
    // Times are kept as numbers instead of log lines, so tests can compare the values passed in.
    presentation.advanceScreenFades = [](float time) { Current().fadeAdvances.push_back(time); };
    presentation.isRenderIdle = [] { return Current().renderIdle; };
    presentation.updateParticles = [](ThreadPool&) { Log("particles"); };
    presentation.advanceParticles = [](float time) { Current().particleAdvances.push_back(time); };
    presentation.tickLocalEffects = [](float) { Log("local effects"); };
    presentation.tickCutscenes = [](float) { Log("cutscenes"); };
    m_presentation = SetPresentationHooks(presentation);

    SessionHooks session{};
    session.isGameSessionActive = [] { return Current().sessionActive; };
    session.isGamePaused = [] { return Current().paused; };
    session.tickStep = [](float) { Log("session step"); };
    session.pumpSocket = [] {};
    session.tickInput = [] { Log("gateway input"); };
    session.sendTickChecksums = [] { Log("checksums"); };
    m_session = SetSessionHooks(session);
}

// Nested objects must go in the reverse order of their making; otherwise an older one would put
// back hooks while a newer one still counts on its own.
SimSeams::~SimSeams() {
    SetPhysicsHooks(m_physics);
    SetAnimationHooks(m_animation);
    SetNavigationHooks(m_navigation);
    SetPresentationHooks(m_presentation);
    SetSessionHooks(m_session);
    SetSimWorldInput(m_input);
    g_current = m_previous;
}

SimSeams& SimSeams::Current() { return *g_current; }

// Silent unless logInput is set, so tests of the tick order do not have to list the input calls.
void SimSeams::UpdateInput(uint32_t world) {
    if (logInput)
        Log("input update " + std::to_string(world));
}

void SimSeams::FetchInput(uint32_t world) {
    if (logInput)
        Log("input fetch " + std::to_string(world));
}

void SimSeams::DispatchInputs(uint32_t world, float) {
    if (logInput)
        Log("input dispatch " + std::to_string(world));
}

// Counted whether or not logInput is set.
void SimSeams::ClearInputRecords() { ++inputClears; }

}  // namespace test

void SimProbe::Tick(float dt) {
    ++ticks;
    lastStep = dt;
    std::string line = GetType().CStr();
    // A probe without an entity, or in a world without physics, still logs its plain type name.
    const SimWorld* world = GetEntity() != nullptr ? SimWorld::Of(GetEntity()->GetWorld()) : nullptr;
    if (world != nullptr && world->GetPhysicsWorld() != nullptr && world->GetPhysicsWorld()->CriticalLockCount() > 0)
        line += " locked";
    // Logged before the callback runs, so anything onTick adds to the log comes after the probe's
    // own line.
    test::SimLog().push_back(line);
    if (onTick != nullptr)
        onTick(*this);
}

}  // namespace Yx
