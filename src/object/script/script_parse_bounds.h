// Bounds on the shapes of script text that cost the parser more than their
// length, checked before the parser sees a chunk.
//
// The scripting library's parser keeps the pending jumps of an `and`/`or`
// chain, and the exits of an `if`'s `elseif` branches, in lists it walks to
// their end for every new entry, and it compares each label and goto with
// every name of the function so far. So a chain of n operators costs n * n
// steps: a megabyte of `x or x ...` held a load for minutes, all inside one
// C call that no instruction budget reaches. The text is scanned once
// (linear, a few milliseconds a megabyte) and refused when one of those
// shapes is longer than the limits below; within them the parse stays
// linear in the text. The limits are far beyond hand-written scripts (the
// game's own longest chain is a handful of operators).
//
// Threading: plain functions over the caller's text; any thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

// The most `and`/`or` operators in one expression (a parenthesised operand's
// count with its enclosing expression's: the parser joins their lists).
inline constexpr uint32_t kMaxScriptChainedOperators = 200;
// The most `elseif` branches of one `if`.
inline constexpr uint32_t kMaxScriptElseIfs = 200;
// The most labels and `goto`s in one chunk.
inline constexpr uint32_t kMaxScriptLabelsAndGotos = 200;

enum class ScriptTextFault : uint8_t { kNone, kChain, kElseIfs, kLabelsAndGotos };

// The longest of each shape in a text, and where a limit was first passed.
struct ScriptTextShape {
    uint32_t longestChain = 0;
    uint32_t longestElseIfs = 0;
    uint32_t labelsAndGotos = 0;
    // The first shape past its limit, and its line (from 1). The scan stops
    // there.
    ScriptTextFault fault = ScriptTextFault::kNone;
    int faultLine = 0;
};

// Scans length bytes of script text (no byte-order mark, not bytecode). Text
// the parser would refuse for its syntax is scanned all the same; its
// numbers mean nothing then.
ScriptTextShape MeasureScriptText(const char* text, size_t length);

// The refusal of a fault, as "more than <limit> ... in one ..." (empty for
// kNone), into text of bytes bytes.
void ScriptTextFaultText(ScriptTextFault fault, char* text, size_t bytes);

}  // namespace Yx
