// What the validating device counts: calls, draws and their sizes, state
// changes, constant uploads, locks, creations and releases by resource kind,
// and every check it runs, by rule. Counts are kept per frame (from one
// Present to the next) and in total, so that budgets ("at most n device calls
// per draw") can be stated as tests that do not depend on the machine.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

enum class RuleSeverity : uint8_t {
    // The call is refused with kInvalidCall, as a real device refuses it.
    kError,
    // Counted; the call goes on.
    kWarning,
};

// The device's checks. Each has a stable text id (RuleIdName).
enum class RuleId : uint8_t {
    // Errors.
    kWrongThread = 0,   // a call from a thread that does not own the device
    kOutsideScene,      // a draw or clear outside BeginScene/EndScene, or EndScene without BeginScene
    kNestedScene,       // BeginScene inside a scene
    kLockLocked,        // a lock of a locked resource or level
    kUnlockUnlocked,    // an unlock without a lock
    kLockRange,         // a lock range past the end
    kNoDeclaration,     // a draw without a vertex declaration
    kStreamUnbound,     // a draw with a stream the declaration uses unbound
    kShortStride,       // a stream stride below the declaration's elements on it
    kVertexRange,       // a draw's vertex range past a stream's buffer
    kNoIndices,         // a draw without an index buffer
    kIndexRange,        // a draw's index range past the index buffer
    kIndexValue,        // a stored index outside [minIndex, minIndex + numVertices)
    kTargetSize,        // colour targets of unequal sizes
    kDepthMismatch,     // a depth surface smaller than colour target 0, or of another sample count
    kConstantRange,     // a constant write past its register file
    kDeclaration,       // a declaration of too many elements, an element past its stride, or one without a location
    kSamplerNumber,     // a sampler outside 0-15 and 257-260
    kStateValue,        // a render or sampler state, or its value, outside its enumeration
    kResetSurvivors,    // Reset while default-pool objects live
    kCreateShape,       // a creation with sizes, levels, format or usage the device cannot make
    kShaderBlob,        // a shader blob with a wrong frame or stage
    kBindSystemMemory,  // a system-memory resource bound, used as a target or copied
    kBadArgument,       // anything else a device refuses: null or foreign objects, indices past their range
    // Warnings.
    kNoOverwriteManaged,  // a no-overwrite lock of a managed buffer
    kDiscardNotDynamic,   // a discarding lock of a buffer without dynamic usage
    kDrawWithoutProgram,  // a draw with no vertex or no pixel shader bound
    kReleaseOffThread,    // the last reference of an object dropped off the owner thread
    kCount,
};
inline constexpr uint32_t kRuleCount = static_cast<uint32_t>(RuleId::kCount);

const char* RuleIdName(RuleId rule);  // "nested-scene"
RuleSeverity GetRuleSeverity(RuleId rule);

// Register files, in the order of the constant setters.
enum class ConstantFile : uint8_t {
    kVertexFloat = 0,
    kVertexInt,
    kVertexBool,
    kPixelFloat,
    kPixelInt,
    kPixelBool,
    kCount,
};
inline constexpr uint32_t kConstantFileCount = static_cast<uint32_t>(ConstantFile::kCount);

struct DeviceCounters {
    uint64_t calls = 0;  // every device and lock call, refused ones included
    uint64_t draws = 0;
    uint64_t primitives = 0;
    uint64_t indices = 0;
    uint64_t drawsWithoutProgram = 0;
    // Accepted state calls.
    uint64_t renderStates = 0;
    uint64_t samplerStates = 0;
    uint64_t textures = 0;
    uint64_t shaders = 0;
    uint64_t targets = 0;  // colour and depth targets
    uint64_t viewports = 0;
    uint64_t scissorRects = 0;
    uint64_t streams = 0;
    uint64_t streamFrequencies = 0;
    uint64_t declarations = 0;
    uint64_t indexBuffers = 0;
    uint64_t constantCalls[kConstantFileCount] = {};
    uint64_t constantRegisters[kConstantFileCount] = {};
    uint64_t clears = 0;
    uint64_t stretchRects = 0;
    uint64_t locks = 0;
    uint64_t bytesLocked = 0;
    uint64_t scenes = 0;
    uint64_t presents = 0;
    uint64_t presentsLost = 0;
    uint64_t resets = 0;
    uint64_t resetsFailed = 0;         // refused, or answered lost
    uint64_t cooperativeLost = 0;      // TestCooperativeLevel answers of kDeviceLost
    uint64_t cooperativeNotReset = 0;  // and of kDeviceNotReset
    uint64_t creations[kResourceKindCount] = {};
    uint64_t releases[kResourceKindCount] = {};  // objects destroyed
    uint64_t rules[kRuleCount] = {};             // errors and warnings raised, by rule

    uint64_t Rule(RuleId rule) const { return rules[static_cast<uint32_t>(rule)]; }
    uint64_t Errors() const { return Sum(RuleSeverity::kError); }
    uint64_t Warnings() const { return Sum(RuleSeverity::kWarning); }
    uint64_t Sum(RuleSeverity severity) const;
    // Adds every count of other.
    void Add(const DeviceCounters& other);
};

// Objects alive and their bytes (contents as the description gives them).
struct LiveCount {
    uint64_t objects = 0;
    uint64_t bytes = 0;
};

}  // namespace Yx::gfx
