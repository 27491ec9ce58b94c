#include "dialogue/co_voice.h"

#include <gtest/gtest.h>

#include "dialogue/dialog_sets.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

// A set the voice lacks is added from a dialog-sets resource only when that
// loads; a set it has is answered whatever the resource.
TEST(CoVoice, ASetComesFromALoadedResourceOnly) {
    ASSERT_TRUE(Rs_Init());
    {
        // The resource system frees it.
        Rs_Descriptor& descriptor = DialogSets::StaticRsDescriptor();
        void* sets = descriptor.manager->CreateObject(descriptor);
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&descriptor, sets);
        ASSERT_GE(row, 0);
        const RsRef<DialogSets> loaded(RsRefFromRow(uint32_t(row)));
        CoVoice voice;
        const Name a = Name::Intern("SetA");
        EXPECT_EQ(voice.AddDialogSet(a, RsRef<DialogSets>()), nullptr);
        EXPECT_EQ(voice.DialogSetCount(), 0u);
        CoVoice::DialogSet* added = voice.AddDialogSet(a, loaded);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->name, a);
        EXPECT_EQ(voice.AddDialogSet(a, RsRef<DialogSets>()), added);
        EXPECT_EQ(voice.DialogSetCount(), 1u);
    }
    Rs_Shutdown();
}

}  // namespace
}  // namespace Yx
