// The simulation scene with the resource system up and SimulationData
// records mounted from text, for the data-driven simulation's tests.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/simulation_data.h"
#include "physics/simulation/simulation_scene.h"
#include "physics/simulation/verlet_sim.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

inline std::string SampleSimulationText() {
    std::ifstream file(std::string(YX_SAMPLE_DATA_DIR "/physics/Sample.SimDt"));
    EXPECT_TRUE(file.good());
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class CustomSimulationScene : public SimulationScene {
protected:
    void SetUp() override {
        SimulationScene::SetUp();
        ASSERT_TRUE(Rs_Init());
        MakeWorld(0);
    }
    void TearDown() override {
        SimulationScene::TearDown();
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsFile* file : m_files)
            delete file;
    }

    // Mounts one pack of SimulationData texts under their names.
    void AddData(const std::vector<std::pair<const char*, std::string>>& texts) {
        std::vector<MemRsFile::Entry> entries;
        for (const auto& [name, text] : texts)
            entries.push_back({name, &SimulationData::StaticRsDescriptor(), MungedText(text)});
        auto* file = new MemRsFile("simulation.pak", std::move(entries));
        m_files.push_back(file);
        ASSERT_TRUE(file->EnsureBound());
        ASSERT_GE(Rs_MountFile(file), 0);
        OsLock hold(Rs_MountLock());
        file->RegisterNames();
    }
    static RsRef<SimulationData> Data(const char* name) { return RsRef<SimulationData>::Resolve(name); }

    // An entity with a skeleton over the rig and a custom simulation that
    // names data (when given) and holds setups (owned by it), added.
    CoCustomSimulation* AddCustom(Entity& entity, const RsRef<SimulationData>& data,
                                  std::vector<CoCustomSimulation::Setup*> setups = {}) {
        if (CoSkeleton::Of(&entity)->GetSkeleton() == nullptr)
            AdoptSkeleton(entity);
        auto* custom = new CoCustomSimulation();
        custom->SetDataReference(data);
        for (CoCustomSimulation::Setup* setup : setups)
            custom->Setups().PushBack(setup);
        EXPECT_TRUE(entity.AddComponent(custom));
        return custom;
    }
    // The tail of the rig as a plain set-up.
    static CoCustomSimulation::Setup* Tail() {
        auto* setup = new CoCustomSimulation::Setup;
        setup->baseJoint = Name::Intern("Tail");
        setup->firstJoint = 1;
        setup->lastJoint = 5;
        return setup;
    }
    static CoCustomSimulation::Setup* Strands(bool cloth, std::vector<const char*> strands) {
        CoCustomSimulation::Setup* setup = cloth ? static_cast<CoCustomSimulation::Setup*>(new CoCustomSimulation::ClothSetup)
                                                 : new CoCustomSimulation::HairSetup;
        setup->hairRoot = Name::Intern("Head");
        for (const char* strand : strands)
            setup->hairStrands.PushBack(Name::Intern(strand));
        return setup;
    }
    static VerletSim& Sim(CoCustomSimulation& custom, uint32_t chain) { return *custom.GetChain(chain).simulation; }

private:
    std::vector<RsFile*> m_files;
};

}  // namespace Yx::test
