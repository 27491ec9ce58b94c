// The test driver's script for one game process ("-netscript FILE"): an
// engine text record that says whether this process hosts or joins, the
// lobby actions it takes and when, how long the mission runs and what the
// local pad holds on which tick.
//
//   NetScript {
//       Role = "host";            # "host" or "join"
//       HostType = 3;             # 3 private, 1 local network
//       Humans = 3;               # the humans the host waits for (1-16)
//       Deadline = 25;            # seconds the whole run may take (1-600)
//       Ticks = 300;              # the mission's last tick (1-100000)
//       Actions = [
//           NetScriptAction { Second = 1; Action = "fit"; Kind = 56; Slot = 2; Item = 40; },
//           NetScriptAction { Second = 2; Action = "ready"; },
//           NetScriptAction { Second = 0; Action = "activate"; Map = 1; Mission = 1; },
//       ];
//       Pads = [ NetScriptPad { Tick = 10; Buttons = 4; Sticks = <0, 127, 0, 0>; }, ];
//   }
//
// Seconds count from the lobby's coming into play. A pad row holds from
// its tick until the next row's (rows in ascending tick order); before the
// first row the pad is neutral. Buttons is a bit mask of the 18 pad
// buttons, each pressed fully.
//
// The file is outside input: it is read with the text reader's limits, and
// every field is range-checked. A script that fails any check is refused
// whole with one line naming the first fault.
//
// Plain data. Threading: any.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/tuple.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class AttributeList;

enum class NetScriptRole : uint8_t { kHost, kJoin };
enum class NetScriptActionKind : uint8_t { kFit, kReady, kActivate };

struct NetScriptAction : Object {
    YX_RECORD_DECLARE(NetScriptAction)
public:
    static const AttributeList& GetAttributeList();

    float second = 0.0f;
    String action;
    // "fit": the lobby message kind (53 legs to 60 jacket), the slot and the
    // item id (-1 empties where the kind allows it).
    int32_t kind = 0;
    int32_t slot = 0;
    int32_t item = 0;
    // "activate": the level list's map and its mission.
    int32_t map = 0;
    int32_t mission = 0;

    // Set by the check.
    NetScriptActionKind parsed = NetScriptActionKind::kReady;
};

struct NetScriptPad : Object {
    YX_RECORD_DECLARE(NetScriptPad)
public:
    static const AttributeList& GetAttributeList();

    int64_t tick = 0;
    int64_t buttons = 0;
    // Left x, left y, right x, right y: -127 to 127.
    Tuple<int32_t, int32_t, int32_t, int32_t> sticks{0, 0, 0, 0};
};

struct NetScript : Object {
    YX_RECORD_DECLARE(NetScript)
public:
    static const AttributeList& GetAttributeList();

    static constexpr size_t kMaxFileBytes = 256 * 1024;
    static constexpr uint32_t kMaxActions = 64;
    static constexpr uint32_t kMaxPads = 4096;
    static constexpr int64_t kMaxTicks = 100000;
    static constexpr int32_t kMaxHumans = 16;
    static constexpr float kMaxSeconds = 600.0f;
    static constexpr int32_t kHostTypeLocalNetwork = 1;
    static constexpr int32_t kHostTypePrivate = 3;

    String role;
    int32_t hostType = 3;
    int32_t humans = 1;
    float deadline = 60.0f;
    int64_t ticks = 0;
    Array<NetScriptAction> actions;
    Array<NetScriptPad> pads;

    // Set by the check.
    NetScriptRole parsedRole = NetScriptRole::kHost;

    // The pad row in force at tick, null before the first.
    const NetScriptPad* PadAt(int64_t tick) const;
};

// Reads one NetScript record from text and checks every field; false with
// the first fault in error (script left as it was).
bool ReadNetScript(const char* text, size_t length, NetScript& script, String& error);
// The same from a file (a system path); a file that cannot be read or is
// above NetScript::kMaxFileBytes is refused.
bool LoadNetScript(const String& path, NetScript& script, String& error);

}  // namespace Yx
