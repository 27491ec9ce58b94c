/*
 * Answers questions about render and sampler states by number: slot, name, default value and
 * accepted values. Two constant arrays hold one row per state in slot order, and a StateTable over
 * each adds the reverse map, so finding a slot takes one bounds check and one array read. The free
 * functions at the end forward to these two tables. Both are built at compile time and stay
 * constant, so calls need no order or locking. An unknown number yields -1, null, 0 or false,
 * depending on the question.
 */
#include "platform/gfx/gfx_states.h"

#include <array>

namespace Yx::gfx {
namespace {

// What values a state takes.
enum class Values : uint8_t {
    kAny,         // masks and references: every word
    kSwitch,      // 0 or 1
    kByte,        // 0 to 255
    kWriteMask,   // 0 to 15
    kPlaneMask,   // 0 to 63
    kFill,        // 1 to 3
    kCull,        // 1 to 3
    kCompare,     // 1 to 8
    kBlend,       // 1 to 10
    kBlendOp,     // 1 to 5
    kStencilOp,   // 1 to 8
    kAddress,     // 1 to 5
    kFilter,      // 0 to 3
    kMipFilter,   // 0 to 2
    kAnisotropy,  // 0 to 16
};

// Judges the raw word alone, without regard to other states. Enumerations that start at 1 need the
// lower bound too: a kCompare state refuses 0 and 9 but takes 1 to 8.
bool InRange(Values values, uint32_t value) {
    switch (values) {
        case Values::kAny:
            return true;
        case Values::kSwitch:
            return value <= 1;
        case Values::kByte:
            return value <= 255;
        case Values::kWriteMask:
            return value <= 15;
        case Values::kPlaneMask:
            return value <= 63;
        case Values::kFill:
        case Values::kCull:
            return value >= 1 && value <= 3;
        case Values::kCompare:
        case Values::kStencilOp:
            return value >= 1 && value <= 8;
        case Values::kBlend:
            return value >= 1 && value <= 10;
        case Values::kBlendOp:
        case Values::kAddress:
            return value >= 1 && value <= 5;
        case Values::kFilter:
            return value <= 3;
        case Values::kMipFilter:
            return value <= 2;
        case Values::kAnisotropy:
            return value <= 16;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns from the
    // switch.
    return false;
}

// One row of a state table. Its position in the array is the state's slot, so inserting a row
// shifts the slots of the rows after it.
struct StateInfo {
    uint32_t number;
    const char* name;
    uint32_t defaultValue;
    Values values;
};

// In slot order. Defaults are a device's after creation; depth testing
// starts off because no device makes a depth surface of its own.
constexpr StateInfo kRenderStates[kRenderStateCount] = {
    {7, "ZENABLE", 0, Values::kSwitch},
    {8, "FILLMODE", 3, Values::kFill},
    {14, "ZWRITEENABLE", 1, Values::kSwitch},
    {15, "ALPHATESTENABLE", 0, Values::kSwitch},
    {19, "SRCBLEND", 2, Values::kBlend},
    {20, "DESTBLEND", 1, Values::kBlend},
    {22, "CULLMODE", 3, Values::kCull},
    {23, "ZFUNC", 4, Values::kCompare},
    {24, "ALPHAREF", 0, Values::kByte},
    {25, "ALPHAFUNC", 8, Values::kCompare},
    {27, "ALPHABLENDENABLE", 0, Values::kSwitch},
    {52, "STENCILENABLE", 0, Values::kSwitch},
    {53, "STENCILFAIL", 1, Values::kStencilOp},
    {54, "STENCILZFAIL", 1, Values::kStencilOp},
    {55, "STENCILPASS", 1, Values::kStencilOp},
    {56, "STENCILFUNC", 8, Values::kCompare},
    {57, "STENCILREF", 0, Values::kAny},
    {58, "STENCILMASK", 0xFFFFFFFF, Values::kAny},
    {59, "STENCILWRITEMASK", 0xFFFFFFFF, Values::kAny},
    {152, "CLIPPLANEENABLE", 0, Values::kPlaneMask},
    {168, "COLORWRITEENABLE", 15, Values::kWriteMask},
    {171, "BLENDOP", 1, Values::kBlendOp},
    {185, "TWOSIDEDSTENCILMODE", 0, Values::kSwitch},
    {186, "CCW_STENCILFAIL", 1, Values::kStencilOp},
    {187, "CCW_STENCILZFAIL", 1, Values::kStencilOp},
    {188, "CCW_STENCILPASS", 1, Values::kStencilOp},
    {189, "CCW_STENCILFUNC", 8, Values::kCompare},
    {190, "COLORWRITEENABLE1", 15, Values::kWriteMask},
    {191, "COLORWRITEENABLE2", 15, Values::kWriteMask},
    {192, "COLORWRITEENABLE3", 15, Values::kWriteMask},
    {194, "SRGBWRITEENABLE", 0, Values::kSwitch},
};

// Also in slot order. The numbers skip 8 and 9, so MAXANISOTROPY, number 10, sits in slot 7.
constexpr StateInfo kSamplerStates[kSamplerStateCount] = {
    {1, "ADDRESSU", 1, Values::kAddress},    {2, "ADDRESSV", 1, Values::kAddress},
    {3, "ADDRESSW", 1, Values::kAddress},    {4, "BORDERCOLOR", 0, Values::kAny},
    {5, "MAGFILTER", 1, Values::kFilter},    {6, "MINFILTER", 1, Values::kFilter},
    {7, "MIPFILTER", 0, Values::kMipFilter}, {10, "MAXANISOTROPY", 1, Values::kAnisotropy},
    {11, "SRGBTEXTURE", 0, Values::kSwitch},
};

// The states of one kind (render or sampler), looked up by number through a
// dense table of slots.
template <uint32_t Limit, uint32_t Count>
class StateTable {
public:
    // Inverts the rows into a map from number to slot: ZWRITEENABLE, number 14 in row 2, gives
    // m_slots[14] = 2. Each number must be below Limit, and a number listed twice would keep its
    // later row. Slots are stored as int8_t, so a table can have at most 128 rows.
    explicit constexpr StateTable(const StateInfo (&states)[Count]) : m_states(states), m_slots{} {
        // Zero is a real slot, so the gaps between numbers need -1 to mark them as no state.
        for (int8_t& slot : m_slots)
            slot = -1;
        for (uint32_t i = 0; i < Count; ++i)
            m_slots[states[i].number] = static_cast<int8_t>(i);
    }
    // The limit is tested before the array is read, so any 32-bit number may be passed in.
    int32_t Slot(uint32_t number) const { return number < Limit ? m_slots[number] : -1; }
    // Unlike Slot, this does no bounds check: slot must be below Count.
    uint32_t NumberOf(uint32_t slot) const { return m_states[slot].number; }
    const char* Name(uint32_t number) const {
        const int32_t slot = Slot(number);
        return slot < 0 ? nullptr : m_states[slot].name;
    }
    // The 0 for an unknown number looks the same as a real default of 0; Slot tells them apart.
    uint32_t Default(uint32_t number) const {
        const int32_t slot = Slot(number);
        return slot < 0 ? 0 : m_states[slot].defaultValue;
    }
    // An unknown number fails for every value, even though kAny states accept every word.
    bool IsValid(uint32_t number, uint32_t value) const {
        const int32_t slot = Slot(number);
        return slot >= 0 && InRange(m_states[slot].values, value);
    }

private:
    // Refers to the rows rather than copying them, so the array must outlive the table.
    const StateInfo (&m_states)[Count];
    std::array<int8_t, Limit> m_slots;
};

constexpr StateTable<kRenderStateNumberLimit, kRenderStateCount> kRenderTable(kRenderStates);
constexpr StateTable<kSamplerStateNumberLimit, kSamplerStateCount> kSamplerTable(kSamplerStates);

}  // namespace

// For example, ZFUNC is number 23 in slot 7, so RenderStateSlot(23) gives 7 and
// RenderStateOfSlot(7) leads back to 23.
int32_t RenderStateSlot(uint32_t state) { return kRenderTable.Slot(state); }
RenderState RenderStateOfSlot(uint32_t slot) { return static_cast<RenderState>(kRenderTable.NumberOf(slot)); }
const char* RenderStateName(uint32_t state) { return kRenderTable.Name(state); }
uint32_t RenderStateDefault(RenderState state) { return kRenderTable.Default(static_cast<uint32_t>(state)); }
bool IsRenderStateValueValid(RenderState state, uint32_t value) {
    return kRenderTable.IsValid(static_cast<uint32_t>(state), value);
}

int32_t SamplerStateSlot(uint32_t state) { return kSamplerTable.Slot(state); }
SamplerState SamplerStateOfSlot(uint32_t slot) { return static_cast<SamplerState>(kSamplerTable.NumberOf(slot)); }
const char* SamplerStateName(uint32_t state) { return kSamplerTable.Name(state); }
uint32_t SamplerStateDefault(SamplerState state) { return kSamplerTable.Default(static_cast<uint32_t>(state)); }
bool IsSamplerStateValueValid(SamplerState state, uint32_t value) {
    return kSamplerTable.IsValid(static_cast<uint32_t>(state), value);
}

}  // namespace Yx::gfx
