// Cutscenes built by a test, entered in the resource system as run-time
// resources (as text run through the debug functions is) and unloaded when
// the registry goes. Use inside test::RsFixture, with the cutscene test
// world's log for the probes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cutscene/cutscene.h"
#include "cutscene/support/cutscene_test_world.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx::test {

// One probe of a test cutscene: its label, start and how long it runs.
struct ProbeSetup {
    const char* label;
    float start;
    // Updates before it finishes (0 instant, negative never).
    int updates = 0;
    // Its start enters cutscene mode (a camera command's part).
    bool entersMode = false;
};

class CutsceneRegistry {
public:
    explicit CutsceneRegistry(std::vector<std::string>& log) : m_log(log) {}
    ~CutsceneRegistry() {
        Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
        for (const uint32_t row : m_rows)
            if (resources != nullptr)
                resources->UnloadInstance(row, Cutscene::StaticRsDescriptor(), false, false, false);
    }
    CutsceneRegistry(const CutsceneRegistry&) = delete;
    CutsceneRegistry& operator=(const CutsceneRegistry&) = delete;

    // A cutscene named name of the probes, its extra commands appended
    // (owned from here), with loopCount and the camera-mode flag.
    RsRefBase Add(const char* name, std::vector<ProbeSetup> probes, int32_t loopCount = 0, bool cameraMode = false,
                  std::vector<CutsceneCommand*> extra = {}) {
        Rs_Descriptor& type = Cutscene::StaticRsDescriptor();
        auto* record = static_cast<Cutscene*>(type.manager->CreateObject(type));
        record->name = Name::Intern(name);
        record->loopCount = loopCount;
        record->timeline = new CutsceneTimeline;
        for (const ProbeSetup& setup : probes) {
            auto* probe = new Probe(m_log, setup.label, setup.start);
            probe->updatesToFinish = setup.updates;
            probe->entersMode = setup.entersMode;
            record->timeline->commands.PushBack(probe);
        }
        for (CutsceneCommand* command : extra)
            record->timeline->commands.PushBack(command);
        record->PostLoad();
        record->cutsceneMode = cameraMode;
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&Cutscene::StaticRsDescriptor(), record);
        if (row < 0) {
            type.manager->DestroyObject(type, record);
            return RsRefBase();
        }
        m_rows.push_back(uint32_t(row));
        return RsRefBase(RsRefFromRow(uint32_t(row)));
    }

private:
    std::vector<std::string>& m_log;
    std::vector<uint32_t> m_rows;
};

}  // namespace Yx::test
