/*
 * Reads a test script from text or a file and refuses it unless every check passes. LoadNetScript
 * reads the bytes and hands them to ReadNetScript, which parses one record through the attribute
 * lists below and then runs CheckScript on it. The checks share one error string: empty means no
 * fault so far, and each later check is skipped once it is filled, so the first fault is the one
 * reported. They also turn the role and action words into the enums that the driver switches on.
 * PadAt is used afterwards, during play, and relies on the row order that CheckPads enforced.
 */
#include "app/net_script.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"
#include "platform/os/os_file.h"

namespace Yx {

YX_RECORD_DEFINE(NetScriptAction)
YX_RECORD_DEFINE(NetScriptPad)
YX_RECORD_DEFINE(NetScript)

const AttributeList& NetScriptAction::GetAttributeList() {
    static AttributeListHolder holder;
    // The parsed field is not declared here, so script text cannot set it; CheckAction derives it
    // from Action.
    return holder.Get<NetScriptAction, Object>([](AttributeDeclarer<NetScriptAction>& d) {
        d.Member("Second", &NetScriptAction::second);
        d.Member("Action", &NetScriptAction::action);
        d.Member("Kind", &NetScriptAction::kind);
        d.Member("Slot", &NetScriptAction::slot);
        d.Member("Item", &NetScriptAction::item);
        d.Member("Map", &NetScriptAction::map);
        d.Member("Mission", &NetScriptAction::mission);
    });
}

const AttributeList& NetScriptPad::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<NetScriptPad, Object>([](AttributeDeclarer<NetScriptPad>& d) {
        d.Member("Tick", &NetScriptPad::tick);
        d.Member("Buttons", &NetScriptPad::buttons);
        d.Member("Sticks", &NetScriptPad::sticks);
    });
}

const AttributeList& NetScript::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<NetScript, Object>([](AttributeDeclarer<NetScript>& d) {
        d.Member("Role", &NetScript::role);
        d.Member("HostType", &NetScript::hostType);
        d.Member("Humans", &NetScript::humans);
        d.Member("Deadline", &NetScript::deadline);
        d.Member("Ticks", &NetScript::ticks);
        d.Member("Actions", &NetScript::actions);
        d.Member("Pads", &NetScript::pads);
    });
}

// Walks the rows up to the first one past tick, which is right only while they ascend. With rows
// at 10 and 20, tick 9 gives null, 10 to 19 the first row, and 20 onwards the second. The pointer
// goes into pads and is good only while that array is unchanged.
const NetScriptPad* NetScript::PadAt(int64_t tick) const {
    const NetScriptPad* found = nullptr;
    for (const NetScriptPad& pad : pads) {
        if (pad.tick > tick)
            break;
        found = &pad;
    }
    return found;
}

namespace {

constexpr int32_t kFirstPartKind = 53;
constexpr int32_t kLastPartKind = 60;
constexpr int32_t kWeaponKind = 56;
constexpr int32_t kEmplacementKind = 57;
constexpr int32_t kHatKind = 58;
// Bits 0 to 17 set, 262143: the largest Buttons value accepted.
constexpr int64_t kButtonMask = (int64_t(1) << 18) - 1;
constexpr int32_t kStickLimit = 127;

// The finite test refuses NaN and infinity, so the driver can compare these values with its
// clocks.
bool InSeconds(float value) { return std::isfinite(value) && value >= 0.0f && value <= NetScript::kMaxSeconds; }

// The slot range of a part message's kind: inventory slots 2-13 for a
// weapon, emplacement slots 0-3, slot 0 for the single parts.
bool SlotFits(int32_t kind, int32_t slot) {
    if (kind == kWeaponKind)
        return slot >= 2 && slot <= 13;
    if (kind == kEmplacementKind)
        return slot >= 0 && slot <= 3;
    return slot == 0;
}

// Expects error to be empty on entry, since the answer is simply whether it still is. Only the
// fields the action uses are checked: a ready action may carry any Kind, Slot or Map.
bool CheckAction(NetScriptAction& action, uint32_t index, String& error) {
    if (!InSeconds(action.second)) {
        error = String::Format("action %u: Second must be 0-600", index);
        return false;
    }
    if (action.action == String("fit")) {
        action.parsed = NetScriptActionKind::kFit;
        // Weapons, emplacements and the hat may be emptied with item -1; for the other kinds the
        // lowest item is 0.
        const bool emptiable = action.kind == kWeaponKind || action.kind == kEmplacementKind || action.kind == kHatKind;
        if (action.kind < kFirstPartKind || action.kind > kLastPartKind)
            error = String::Format("action %u: Kind must be a part message, 53-60", index);
        else if (!SlotFits(action.kind, action.slot))
            error = String::Format("action %u: Slot %d does not fit part message %d", index, action.slot, action.kind);
        else if (action.item < (emptiable ? -1 : 0))
            error = String::Format("action %u: Item must be an item id%s", index, emptiable ? " or -1" : "");
    } else if (action.action == String("ready")) {
        action.parsed = NetScriptActionKind::kReady;
    } else if (action.action == String("activate")) {
        action.parsed = NetScriptActionKind::kActivate;
        if (action.map <= 0 || action.mission < 0)
            error = String::Format("action %u: Map must be positive and Mission not negative", index);
    } else {
        error = String::Format("action %u: Action must be fit, ready or activate", index);
    }
    return error.IsEmpty();
}

bool CheckPads(const NetScript& script, String& error) {
    // Starting at 0 lets the first row sit on tick 1. Each row must then be above the one before,
    // so rows at 10 and 10 fail on the second.
    int64_t previous = 0;
    for (uint32_t i = 0; i < script.pads.Count(); ++i) {
        const NetScriptPad& pad = script.pads[i];
        const auto& sticks = pad.sticks;
        const int32_t axes[] = {sticks.Get<0>(), sticks.Get<1>(), sticks.Get<2>(), sticks.Get<3>()};
        if (pad.tick < 1 || pad.tick > script.ticks || pad.tick <= previous)
            error = String::Format("pad %u: Tick must rise and lie within 1-Ticks", i);
        else if (pad.buttons < 0 || pad.buttons > kButtonMask)
            error = String::Format("pad %u: Buttons must be a mask of the 18 buttons", i);
        // The empty-error test keeps an earlier Tick or Buttons fault from being overwritten. The
        // limit also keeps each axis within the int8_t that the driver casts it to.
        for (int32_t axis : axes)
            if (error.IsEmpty() && (axis < -kStickLimit || axis > kStickLimit))
                error = String::Format("pad %u: Sticks must lie within -127-127", i);
        if (!error.IsEmpty())
            return false;
        previous = pad.tick;
    }
    return true;
}

// The order matters: Ticks is checked before the pads because CheckPads uses it as their upper
// bound, and the counts are checked before the rows are walked. Role and Ticks have defaults that
// fail here, so a script must state both.
bool CheckScript(NetScript& script, String& error) {
    if (script.role == String("host"))
        script.parsedRole = NetScriptRole::kHost;
    else if (script.role == String("join"))
        script.parsedRole = NetScriptRole::kJoin;
    else
        error = "Role must be host or join";
    if (error.IsEmpty() && script.hostType != NetScript::kHostTypePrivate && script.hostType != NetScript::kHostTypeLocalNetwork)
        error = "HostType must be 3 (private) or 1 (local network)";
    if (error.IsEmpty() && (script.humans < 1 || script.humans > NetScript::kMaxHumans))
        error = "Humans must be 1-16";
    // InSeconds accepts 0, so the lower bound of one second needs its own test.
    if (error.IsEmpty() && (!InSeconds(script.deadline) || script.deadline < 1.0f))
        error = "Deadline must be 1-600 seconds";
    if (error.IsEmpty() && (script.ticks < 1 || script.ticks > NetScript::kMaxTicks))
        error = "Ticks must be 1-100000";
    if (error.IsEmpty() && script.actions.Count() > NetScript::kMaxActions)
        error = "at most 64 actions";
    if (error.IsEmpty() && script.pads.Count() > NetScript::kMaxPads)
        error = "at most 4096 pad rows";
    // CheckAction's answer is not needed, as the loop stops once error is filled.
    for (uint32_t i = 0; error.IsEmpty() && i < script.actions.Count(); ++i)
        CheckAction(script.actions[i], i, error);
    if (error.IsEmpty())
        CheckPads(script, error);
    return error.IsEmpty();
}

}  // namespace

bool ReadNetScript(const char* text, size_t length, NetScript& script, String& error) {
    // The checks take a filled error for a fault, so a message left from an earlier call would
    // refuse a good script.
    error = String();
    if (text == nullptr || length > NetScript::kMaxFileBytes) {
        error = "the script is empty or too long";
        return false;
    }
    TextInputDataStream stream(text, length);
    constexpr const char kTypeName[] = "NetScript";
    // sizeof counts the terminator, hence the minus one: the name is 9 characters. Comparing
    // lengths first keeps memcmp within the token and refuses longer names that merely begin the
    // same.
    if (!stream.IsValue() || stream.TokenLength() != sizeof kTypeName - 1 ||
        std::memcmp(stream.TokenText(), kTypeName, sizeof kTypeName - 1) != 0) {
        error = "the script is not a NetScript record";
        return false;
    }
    // Parsed and checked in a local, so the caller's script changes only after everything has
    // passed.
    NetScript read;
    if (!ReadStructAttributes(stream, &read, NetScript::GetAttributeList()) || stream.HasError()) {
        error = String::Format("the script does not parse (line %u)", stream.Line());
        return false;
    }
    // A second record or stray text after the closing brace refuses the whole script.
    if (!stream.IsExhausted()) {
        error = String::Format("text follows the record (line %u)", stream.Line());
        return false;
    }
    if (!CheckScript(read, error))
        return false;
    script = read;
    return true;
}

bool LoadNetScript(const String& path, NetScript& script, String& error) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Closes the file on every return path; unique_ptr does not call the deleter for a null file.
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(OsNativePath(path.CStr()).c_str(), "rb"));
    if (file == nullptr) {
        error = String::Format("%s cannot be read", path.CStr());
        return false;
    }
    // One byte more than allowed, so that an oversized file shows itself: 262144 bytes pass, while
    // a read of 262145 means the file is too long.
    std::string text(NetScript::kMaxFileBytes + 1, '\0');
    const size_t read = std::fread(text.data(), 1, text.size(), file.get());
    if (read > NetScript::kMaxFileBytes) {
        error = String::Format("%s is above %zu bytes", path.CStr(), NetScript::kMaxFileBytes);
        return false;
    }
    // Passes the count actually read, which keeps the buffer's zero padding out of the parse.
    return ReadNetScript(text.data(), read, script, error);
}

}  // namespace Yx
