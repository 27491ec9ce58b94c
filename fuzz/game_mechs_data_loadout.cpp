// Fuzz target of the loadout stream form that saves and peers send: any
// input is read as a loadout. No read may crash, read past the input or
// allocate beyond what it can describe; a loadout that is accepted takes
// every slot operation, writes, reads back and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item_enums.h"
#include "sim/game_enums.h"

namespace {

bool RegisterOnce() {
    Yx::RegisterAllMechItemEnums();
    Yx::RegisterInventorySlotsEnum();
    Yx::RegisterEmplacementSlotsEnum();
    return true;
}

Yx::Array<uint8_t> Written(Yx::Loadout& loadout) {
    Yx::ArrayWriter writer;
    if (!Yx::Loadout::WriteText(loadout, writer))
        abort();
    return writer.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool registered = RegisterOnce();
    (void)registered;
    MemReader reader(data, size);
    Loadout loadout;
    if (!Loadout::ReadText(reader, loadout))
        return 0;
    const Array<uint8_t> bytes = Written(loadout);
    MemReader again(bytes.Data(), bytes.Count());
    Loadout copy;
    if (!Loadout::ReadText(again, copy))
        abort();
    const Array<uint8_t> rewritten = Written(copy);
    if (rewritten.Count() != bytes.Count() || std::memcmp(rewritten.Data(), bytes.Data(), bytes.Count()) != 0)
        abort();
    // The slot operations on whatever was accepted, every slot and beyond.
    Array<RsClumpInstance*> holds;
    loadout.LockAllResources(holds);
    (void)Loadout::AreAllSlotsFilled(loadout.items);
    for (int32_t slot = -2; slot <= kSLOT_Num + 1; ++slot) {
        const ItemSlot& record = Loadout::GetSlotItem(slot, loadout.items);
        if (record.status < kSS_Empty || record.status > kSS_Unavailable)
            abort();
        (void)loadout.items.GetItemSpan(slot);
        (void)loadout.items.SetItem(slot, MechItemRef());
        (void)loadout.items.ClearSlot(slot);
    }
    loadout.items.HoldAll();
    for (int32_t slot = -2; slot <= kEMP_SLOT_Num; ++slot)
        (void)loadout.GetEmplacementItemRef(slot);
    return 0;
}
