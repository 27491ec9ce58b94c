/*
 * Exercises the two managers that create, load and free meshes for the resource system, along with
 * the registration of their types. For the load path, one helper writes a small mesh into
 * structure and data bytes and destroys it, and another feeds such bytes back to the manager,
 * which yields a new mesh or null. Loading needs a live device manager, whose mesh and buffer
 * counts show what is listed or freed. The resource managers are shared instances, so the tests
 * destroy what they make.
 */
#include "render/device/mesh_rs_mgr.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "object/reflection/any.h"
#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "render/device/mesh_munger.h"
#include "render/device/mesh_test_support.h"
#include "render/device/render_pool.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(MeshRsMgr, MungeParamsAreRegisteredWithTheirDefaults) {
    const RTTIType* type = TypeRegistry::FindByName("MeshRsMgr::MungeParams");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsDerivedFrom(RsMungeParams::StaticType()));
    RTTIObject* made = type->CreateInstance();
    ASSERT_NE(made, nullptr);
    auto* params = static_cast<MeshRsMgr::MungeParams*>(made);
    EXPECT_TRUE(params->optimize);
    EXPECT_FALSE(params->useEdge);
    EXPECT_TRUE(params->useCompression);
    EXPECT_TRUE(params->compression);
    delete made;

    const AttributeList& list = MeshRsMgr::MungeParams::GetAttributeList();
    EXPECT_EQ(CheckAttributeList(list, sizeof(MeshRsMgr::MungeParams), "MungeParams"), 0u);
    ASSERT_NE(list.FindByName("Compression"), nullptr);
    const Attribute* optimize = list.FindByName("Optimize");
    ASSERT_NE(optimize, nullptr);
    ASSERT_NE(optimize->Default().Get<bool>(), nullptr);
    EXPECT_TRUE(*optimize->Default().Get<bool>());
    // UseCompression is true in a new instance but records no default, so the attribute list alone
    // does not tell the value a new object has.
    for (const char* name : {"UseEdge", "UseCompression"}) {
        ASSERT_NE(list.FindByName(name), nullptr) << name;
        EXPECT_TRUE(list.FindByName(name)->Default().IsEmpty()) << name;
    }
}

TEST(MeshRsMgr, MeshTypesAreRegistered) {
    // Addresses are compared, so the lookup has to return the static descriptor itself and not a
    // copy.
    EXPECT_EQ(Rs_FindDescriptor("Mesh"), &Mesh::StaticRsDescriptor());
    EXPECT_EQ(Mesh::StaticRsDescriptor().manager, &MeshRsMgr::Instance());
    const Rs_Descriptor* munger = Rs_FindDescriptor("MeshMunger");
    ASSERT_NE(munger, nullptr);
    EXPECT_STREQ(munger->extensions, "MsMng");
    EXPECT_STREQ(munger->description, "Munge-time mesh data");
}

// The structure and data parts of a small mesh, as a munged file holds them.
test::MungedMesh SmallMesh(GraphicsManager& graphics) {
    Mesh* mesh = graphics.CreateMesh();
    mesh->materials.PushBack(RsRefBase());
    test::AddStreamsSubset(graphics, *mesh, {kVERTTYPE_Position}, 4, 6, false, 1);
    MemFile structure;
    MemFile data;
    RsCacheHelper helper;
    RsHashRecord hash{};
    // The two files hold the munged mesh from here on, so the mesh can be destroyed before their
    // bytes are copied out.
    MeshRsMgr::Instance().WriteMungedParts(mesh, Mesh::StaticRsDescriptor(), helper, structure, data, hash);
    MeshRsMgr::Instance().DestroyObject(Mesh::StaticRsDescriptor(), mesh);
    return {test::FileBytes(structure), test::FileBytes(data)};
}

void* Construct(RsCacheHelper& helper, test::MungedMesh& munged) {
    MemFile structure(munged.structure.data(), munged.structure.size(), false, false);
    MemFile data(munged.data.data(), munged.data.size(), false, false);
    return MeshRsMgr::Instance().ConstructFromData(helper, Mesh::StaticRsDescriptor(), nullptr, &structure, &data,
                                                   nullptr);
}

TEST(MeshRsMgr, ConstructsListedMeshesWithTheirOwnReference) {
    MeshRsMgr& manager = MeshRsMgr::Instance();
    // Readiness follows the device manager: false before one exists, true once it is constructed.
    EXPECT_FALSE(manager.IsReady());
    test::DeviceManager m;
    EXPECT_TRUE(manager.IsReady());
    // Even when ready, the manager makes no empty mesh; the loaded mesh below comes from
    // ConstructFromData.
    EXPECT_EQ(manager.CreateObject(Mesh::StaticRsDescriptor()), nullptr);
    test::MungedMesh munged = SmallMesh(*m.manager);
    EXPECT_EQ(m->MeshCount(), 0u);

    RsCacheHelper helper{7};
    auto* mesh = static_cast<Mesh*>(Construct(helper, munged));
    ASSERT_NE(mesh, nullptr);
    // The 7 in the helper becomes the mesh's own reference: 7 * 16 + 1 = 113.
    EXPECT_EQ(mesh->ownRef.Value(), 7u * 16 + 1);
    EXPECT_EQ(m->MeshCount(), 1u);
    ASSERT_EQ(mesh->materials.Count(), 1u);
    EXPECT_FALSE(mesh->materials[0].IsValid());
    EXPECT_EQ(manager.GetSize(mesh), mesh->GetMemorySize());
    EXPECT_EQ(manager.GetSize(nullptr), 0u);

    // Refused bytes leave nothing listed.
    test::MungedMesh cut = munged;
    // Only the structure part is halved and the data part stays whole, so the refusal has to come
    // from reading the structure.
    cut.structure.resize(cut.structure.size() / 2);
    {
        test::TraceCapture trace;
        EXPECT_EQ(Construct(helper, cut), nullptr);
        EXPECT_TRUE(trace.Contains("refused"));
    }
    EXPECT_EQ(m->MeshCount(), 1u);

    // A mesh the manager does not list is not the manager's to destroy.
    Mesh stray;
    {
        test::TraceCapture trace;
        // The stray mesh lives on the stack, so deleting it here would be invalid; the call has to
        // leave it alone.
        manager.DestroyObject(Mesh::StaticRsDescriptor(), &stray);
    }
    manager.DestroyObject(Mesh::StaticRsDescriptor(), mesh);
    EXPECT_EQ(m->MeshCount(), 0u);
    // The buffers of a destroyed mesh are released later, so their count is read only after the
    // flush.
    m->FlushDeferredReleases();
    EXPECT_EQ(m->VertexBufferCount(), 0u);
}

TEST(MeshRsMgr, BuffersAreAddedUnlessTheSizeIsMinusOneAndAllAreFreed) {
    MeshRsMgr& manager = MeshRsMgr::Instance();
    Array<RsBuffer> buffers;
    // 0xFFFFFFFF is -1 as an unsigned 32-bit size and means that no buffer is wanted, so the array
    // stays empty.
    manager.FillBuffers(kRsNullRef, nullptr, 0xFFFFFFFFu, buffers);
    EXPECT_TRUE(buffers.IsEmpty());
    manager.FillBuffers(kRsNullRef, nullptr, 100, buffers);
    manager.FillBuffers(kRsNullRef, nullptr, 40, buffers);
    ASSERT_EQ(buffers.Count(), 2u);
    EXPECT_EQ(buffers[0].size, 100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers[0].data) % 16, 0u);
    // Both go (the leak check would see one left).
    manager.ReleaseBuffers(buffers);
}

TEST(MeshRsMgr, TheServiceHookFlushesThePoolOnlyOnTheDeviceThread) {
    test::DeviceManager m;
    // A flush marks the pool's pair of words -1.
    ASSERT_EQ(m->Pool().PairWord(0), 0);
    m->ResetStreamingWindow();
    MeshRsMgr::Instance().OnWait(kRsNullRef, Mesh::StaticRsDescriptor());
    EXPECT_EQ(m->Pool().PairWord(0), 0);
    // The same OnWait call leaves the pair word at 0 before this binding and sets it to -1 after
    // it, which shows that the thread binding decides whether the pool is flushed.
    m->BindDeviceThread(nullptr);
    MeshRsMgr::Instance().OnWait(kRsNullRef, Mesh::StaticRsDescriptor());
    EXPECT_EQ(m->Pool().PairWord(0), -1);
}

TEST(MeshMungerRsMgr, MakesAndFreesIntermediateMeshes) {
    MeshMungerRsMgr& manager = MeshMungerRsMgr::Instance();
    const Rs_Descriptor& descriptor = MeshMunger::StaticRsDescriptor();
    auto* mesh = static_cast<MeshMunger*>(manager.CreateObject(descriptor));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->subsets.IsEmpty());
    EXPECT_EQ(mesh->bounds.max.x, 0.5f);
    auto* subset = new MeshMunger::Subset();
    subset->vertices.PushBack(MeshMunger::Vertex());
    // Blend shapes are taken from Memory under the mesh tag and constructed in place, unlike the
    // subset, which comes from a new expression; destroying the mesh has to free both.
    auto* shape = static_cast<MeshMunger::BlendShape*>(Memory::New(sizeof(MeshMunger::BlendShape), kMEMTAG_Mesh));
    subset->blendShapes.PushBack(new (shape) MeshMunger::BlendShape());
    subset->name = Name::Intern("Body");
    mesh->subsets.PushBack(subset);
    // Everything goes with it (the leak check sees what would not).
    manager.DestroyObject(descriptor, mesh);
    manager.DestroyObject(descriptor, nullptr);
    RsCacheHelper helper;
    EXPECT_EQ(manager.ConstructFromData(helper, descriptor, nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace Yx
