// Fuzz target of the dialogue's text records: string tables, stories,
// dialog sets, reaction sets and voice settings, each read as the munging
// reads its source and its munged form read back; and any input read as
// the dialog sets' munged form. See fuzz_records.h.
#include <iterator>

#include "dialogue/dialog_sets.h"
#include "dialogue/strings/story.h"
#include "dialogue/strings/string_table.h"
#include "dialogue/voice_settings.h"
#include "fuzz_records.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    fuzz::QuietRecords();
    Rs_Descriptor* const types[] = {&StringTable::StaticRsDescriptor(), &Story::StaticRsDescriptor(),
                                    &DialogSets::StaticRsDescriptor(), &DialogReactionSets::StaticRsDescriptor(),
                                    &VoiceSettings::StaticRsDescriptor()};
    const size_t chosen = fuzz::Pick(data, size, std::size(types) + 2);
    if (chosen < std::size(types)) {
        fuzz::ReadRecord(*types[chosen], data, size);
        return 0;
    }
    MemFile file(const_cast<uint8_t*>(data), size, false, false);
    if (chosen == std::size(types)) {
        if (DialogSets* sets = DialogSetsRsMgr::Read(file, RsCacheHelper(), "fuzz"))
            DialogSets::StaticRsDescriptor().manager->DestroyObject(DialogSets::StaticRsDescriptor(), sets);
    } else if (DialogReactionSets* sets = DialogReactionSetsRsMgr::Read(file, RsCacheHelper(), "fuzz")) {
        DialogReactionSets::StaticRsDescriptor().manager->DestroyObject(DialogReactionSets::StaticRsDescriptor(), sets);
    }
    return 0;
}
