// Rigs and clips of the art baker: the two descriptions read and checked,
// the engine's rig and clip built from them, and their munged files.
#include <algorithm>
#include <cmath>
#include <memory>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/compressed_skeletal_animation.h"
#include "animation/rig.h"
#include "animation/rig_resource.h"
#include "animclip/clip_encoder.h"
#include "artbake/art_bake.h"
#include "artbake/art_text.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"

namespace Yx::artbake {

using textnode::Node;
using textnode::Reader;

namespace {

// Turns the Turn of a clip into radians: 90 degrees become about 1.5708.
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

// Gives the same file:line: prefix to errors found after parsing, when no Reader is at hand.
std::string At(const Asset& asset, uint32_t line) { return asset.file + ":" + std::to_string(line) + ": "; }

// A joint or event name: a word without quotes or backslashes.
bool IsName(const std::string& text) {
    // Names end up inside the text records that BuildClip writes. A quote, space, semicolon or
    // brace would end the value there, so none may appear. Slashes are allowed, so a path passes.
    return !text.empty() && text.find_first_of("\"\\ \t\n;{}") == std::string::npos;
}

// How an attribute's value is handed to the engine's reader: words as they
// are (flags and numbers read only so), paths quoted.
std::string AttributeText(const std::string& value) {
    // The text -1.5 or true goes in bare, while a path such as a/b has a slash and is quoted.
    // Values have passed IsName, so they are not empty and hold no quote that could end the
    // string.
    const bool word = value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.+-") ==
                      std::string::npos;
    return word ? value : "\"" + value + "\"";
}

// The list of [frame, x, y, z] keys of a track's field, frames ascending
// and below frames.
bool ReadKeys(Reader& reader, const Node& track, const char* name, uint32_t frames, float limit,
              std::vector<KeyDesc>& out) {
    const Node* list = reader.List(track, name);
    // A track may leave out either list, so a missing one is no error, and out stays empty.
    // ValueAt turns that into zero.
    if (list == nullptr)
        return reader.Ok();
    // A list that is written but empty is refused, unlike one that is left out.
    if (list->items.empty())
        reader.Error(*list, std::string(name) + " needs at least one key");
    for (const Node& item : list->items) {
        std::vector<float> v;
        if (!Numbers(reader, item, std::string("a ") + name + " key ([frame, x, y, z])", 4, 4, -limit, limit, v))
            return false;
        // Checked before the conversion below, since a negative float must not be turned into an
        // unsigned number. Frame 2.5 differs from its floor of 2 and is refused.
        if (v[0] < 0.0f || v[0] != std::floor(v[0])) {
            reader.Error(item, "a key's frame must be a whole number");
            return false;
        }
        const auto frame = uint32_t(v[0]);
        // Frames count from 0, so a clip of 30 frames ends at 29. The message subtracts 1 from
        // frames, which ReadClip has already made sure is at least 2.
        if (frame >= frames) {
            reader.Error(item, "frame " + std::to_string(frame) + " is past the clip's last frame " +
                                   std::to_string(frames - 1));
            return false;
        }
        // Equal frames are refused too. ValueAt divides by the distance between neighbouring keys,
        // which must therefore not be zero.
        if (!out.empty() && frame <= out.back().frame) {
            reader.Error(item, std::string(name) + " keys must come in ascending frames");
            return false;
        }
        out.push_back({frame, vec3{v[1], v[2], v[3]}, item.line});
    }
    return reader.Ok();
}

// The keys' value at frame: held before the first and after the last,
// linear between.
vec3 ValueAt(const std::vector<KeyDesc>& keys, uint32_t frame) {
    // No keys means no change from the rest pose.
    if (keys.empty())
        return vec3{0.0f, 0.0f, 0.0f};
    if (frame <= keys.front().frame)
        return keys.front().value;
    // Finds the first key at or after frame. The early return above guarantees that the key before
    // it lies earlier, so the two enclose the frame.
    for (size_t i = 1; i < keys.size(); ++i)
        if (frame <= keys[i].frame) {
            const KeyDesc& a = keys[i - 1];
            const KeyDesc& b = keys[i];
            // With keys of 0 at frame 0 and 20 at frame 10, frame 5 gives t = 0.5 and the value
            // 10.
            const float t = float(frame - a.frame) / float(b.frame - a.frame);
            return a.value + (b.value - a.value) * t;
        }
    return keys.back().value;
}

// The joint's pose relative to its parent as the rig describes it, with a scale of one. BuildRig
// stores it, and BuildClip adds the track's motion to it, so both must use this same function.
JointTransform RestPose(const JointDesc& joint) {
    JointTransform t;
    t.translation = vec4(joint.at, 0.0f);
    t.rotation = EulerDegrees(joint.rotate);
    t.scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    return t;
}

// A munged file of instance through descriptor, read back through the
// engine's reader before it is given out.
std::vector<uint8_t> MungeAndReadBack(void* instance, Rs_Descriptor& descriptor, const char* what,
                                      std::string& message) {
    MemFile file;
    if (!Rs_WriteMungedFile(instance, descriptor, true, file)) {
        message = std::string("the ") + what + " cannot be written";
        return {};
    }
    std::vector<uint8_t> bytes = Bytes(file);
    MemFile in(bytes.data(), bytes.size(), false, false);
    const char* reason = nullptr;
    // Loads the very bytes that will be returned, so a file that the engine's reader refuses is
    // turned into an error here. The reader may leave reason null, and then the message goes
    // without it.
    void* read = Rs_LoadMungedFile(in, descriptor, kMungedPlatformWin, &reason);
    if (read == nullptr) {
        message = std::string("the ") + what + " does not read back" + (reason != nullptr ? std::string(": ") + reason : "");
        return {};
    }
    // The loaded object served as proof only, and goes back to the manager of the descriptor it
    // was loaded through.
    descriptor.manager->DestroyObject(descriptor, read);
    return bytes;
}

}  // namespace

// Returns the joint's place in the sorted list, or -1. ReadRig refuses double names, so the first
// match is the sole one.
int32_t RigDesc::Find(const std::string& name) const {
    for (size_t i = 0; i < joints.size(); ++i)
        if (joints[i].name == name)
            return int32_t(i);
    return -1;
}

// Reads the joints in any order and gives them out with parents before children, each parent given
// as an index into the result. It refuses double names, unknown parents, a second root and cycles.
bool ReadRig(Reader& reader, const Node& root, RigDesc& out) {
    reader.Only(root, {"Joints", "MaxClipSeconds"});
    out.maxClipSeconds = reader.Float(root, "MaxClipSeconds", out.maxClipSeconds, 0.01f, 600.0f);
    const Node* list = reader.List(root, "Joints");
    if (list == nullptr || list->items.empty()) {
        reader.Error(list != nullptr ? *list : root, "a rig needs its Joints");
        return false;
    }
    // BuildClip stores joint indices in single bytes, so kMaxRigJoints must not go beyond 256.
    if (list->items.size() > kMaxRigJoints) {
        reader.Error(*list, "too many joints: " + std::to_string(list->items.size()) + " where a rig holds " +
                                std::to_string(kMaxRigJoints));
        return false;
    }
    // As described, with parents by name; then sorted parents first.
    std::vector<JointDesc> described;
    // Runs side by side with described and list->items, all under the same index. Parents stay
    // names for now because a child may be listed before its parent.
    std::vector<std::string> parents;
    for (const Node& item : list->items) {
        if (item.kind != Node::Record) {
            reader.Error(item, "a joint must be a record");
            return false;
        }
        reader.Only(item, {"Name", "Parent", "At", "Rotate"});
        JointDesc joint;
        joint.line = item.line;
        joint.name = reader.Text(item, "Name", "");
        if (!IsName(joint.name))
            reader.Error(item, "a joint needs a Name (one word)");
        // Parents and tracks find joints by name, so a double name would make them ambiguous. The
        // Ok test stops this from adding a second complaint to a joint already refused.
        for (const JointDesc& other : described)
            if (reader.Ok() && other.name == joint.name)
                reader.Error(item, "joint " + joint.name + " is described twice");
        joint.at = ReadVec3(reader, item, "At", joint.at, -1000.0f, 1000.0f);
        joint.rotate = ReadVec3(reader, item, "Rotate", joint.rotate, -360.0f, 360.0f);
        parents.push_back(reader.Text(item, "Parent", ""));
        // Leaving at the first bad joint also keeps the three lists in step, since described is
        // extended only below.
        if (!reader.Ok())
            return false;
        described.push_back(joint);
    }
    auto find = [&](const std::string& name) {
        for (size_t i = 0; i < described.size(); ++i)
            if (described[i].name == name)
                return int32_t(i);
        return -1;
    };
    int32_t rootJoint = -1;
    for (size_t i = 0; i < described.size(); ++i) {
        const Node& item = list->items[i];
        if (parents[i].empty()) {
            // If every joint names a parent, no root is found and nothing is said here. Such a rig
            // must contain a cycle and is caught by the placing below.
            if (rootJoint >= 0) {
                reader.Error(item, "a rig has one root: " + described[size_t(rootJoint)].name + " and " +
                                       described[i].name + " have no Parent");
                return false;
            }
            rootJoint = int32_t(i);
        } else if (find(parents[i]) < 0) {
            // After this loop each name in parents is known to exist, so the later lookups cannot
            // come back with -1.
            reader.Error(*item.Field("Parent"), "joint " + described[i].name + " names an unknown parent " + parents[i]);
            return false;
        }
    }
    // Place every joint whose parent is placed until none is left; what
    // stays unplaced hangs from a cycle.
    std::vector<int32_t> placedAt(described.size(), -1);
    bool progress = true;
    // Each pass places at least one joint or ends the loop. With hand (parent arm) listed before
    // arm, the first pass places arm at 0 and the second places hand at 1 with parent 0. The
    // counts compare only if out arrives without joints.
    while (progress && out.joints.size() < described.size()) {
        progress = false;
        for (size_t i = 0; i < described.size(); ++i) {
            if (placedAt[i] >= 0)
                continue;
            const int32_t parent = parents[i].empty() ? -1 : find(parents[i]);
            if (parent >= 0 && placedAt[size_t(parent)] < 0)
                continue;
            JointDesc joint = described[i];
            // The parent's index is translated into the new order, since its place in the
            // description may differ.
            joint.parent = parent >= 0 ? placedAt[size_t(parent)] : -1;
            // Taken before the push, when the size of the list is the index the joint is about to
            // get.
            placedAt[i] = int32_t(out.joints.size());
            out.joints.push_back(joint);
            progress = true;
        }
    }
    if (out.joints.size() < described.size()) {
        // Walk up from an unplaced joint until a joint repeats: that one is
        // on the cycle.
        size_t walk = size_t(std::find(placedAt.begin(), placedAt.end(), -1) - placedAt.begin());
        std::vector<bool> seen(described.size(), false);
        // The parent of an unplaced joint is itself unplaced, so the walk cannot reach the root,
        // and with finitely many joints it must come back to one it has seen.
        while (!seen[walk]) {
            seen[walk] = true;
            walk = size_t(find(parents[walk]));
        }
        reader.Error(list->items[walk], "joint " + described[walk].name + " is its own ancestor (a joint cycle)");
        return false;
    }
    return reader.Ok();
}

// Reads a clip on its own, without its rig. Whether the named joints exist and whether the length
// is allowed is left to BuildClip.
bool ReadClip(Reader& reader, const Node& root, ClipDesc& out) {
    reader.Only(root, {"Rig", "FrameRate", "Frames", "Loop", "Move", "Turn", "Tracks", "Events"});
    out.line = root.line;
    out.rig = reader.Text(root, "Rig", "");
    out.rigLine = root.Field("Rig") != nullptr ? root.Field("Rig")->line : root.line;
    if (out.rig.empty())
        reader.Error(root, "a clip needs the Rig it plays on");
    out.frameRate = reader.Float(root, "FrameRate", out.frameRate, 1.0f, kMaxFrameRate);
    const Node* frames = root.Field("Frames");
    out.framesLine = frames != nullptr ? frames->line : root.line;
    out.frames = reader.Unsigned(root, "Frames", out.frames, kMaxClipFrames);
    // One frame has no span to move over: BuildClip divides by the number of frames less one.
    if (reader.Ok() && out.frames < 2)
        reader.Error(frames != nullptr ? *frames : root, "a clip has at least 2 Frames");
    const std::string loop = reader.Text(root, "Loop", "false");
    if (loop != "true" && loop != "false")
        reader.Error(*root.Field("Loop"), "Loop must be true or false");
    out.loop = loop == "true";
    out.move = ReadVec3(reader, root, "Move", out.move, -1000.0f, 1000.0f);
    // The root track turns evenly through the shorter arc.
    out.turn = reader.Float(root, "Turn", out.turn, -179.0f, 179.0f);
    // The tracks and events below are checked against out.frames, so they are read only once that
    // number is known to be good.
    if (!reader.Ok())
        return false;
    if (const Node* tracks = reader.List(root, "Tracks"))
        for (const Node& item : tracks->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "a track must be a record");
                return false;
            }
            reader.Only(item, {"Joint", "Rotate", "Move"});
            TrackDesc track;
            track.line = item.line;
            track.joint = reader.Text(item, "Joint", "");
            if (!IsName(track.joint))
                reader.Error(item, "a track needs the Joint it moves");
            // BuildClip keeps one track for each joint, so a second one would replace the first
            // without a word.
            for (const TrackDesc& other : out.tracks)
                if (reader.Ok() && other.joint == track.joint)
                    reader.Error(item, "joint " + track.joint + " has two tracks");
            // Angles may go to 3600 degrees, ten full turns. The keys are blended as degrees
            // before they become rotations, so going from 0 to 720 really spins twice.
            if (!ReadKeys(reader, item, "Rotate", out.frames, 3600.0f, track.rotate) ||
                !ReadKeys(reader, item, "Move", out.frames, 1000.0f, track.move))
                return false;
            out.tracks.push_back(track);
        }
    if (const Node* events = reader.List(root, "Events"))
        for (const Node& item : events->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "an event must be a record");
                return false;
            }
            EventDesc event;
            // Every key other than the four known ones is taken as an attribute of the event's
            // class. Whether the class has it can be told only in BuildClip, once the event object
            // exists.
            for (const auto& [key, value] : item.fields) {
                if (key == "Frame" || key == "Class" || key == "Joint" || key == "At")
                    continue;
                // One word: nothing that could end the record it is written into.
                if (!IsName(key) || value.kind != Node::Value || !IsName(value.text))
                    reader.Error(value, "an event's " + key + " must be one name, number or path");
                else
                    event.attributes.emplace_back(key, value.text);
            }
            event.line = item.line;
            // The reader's limit is the longest clip allowed. The tighter limit, this clip's own
            // length, is checked below.
            event.frame = reader.Unsigned(item, "Frame", 0, kMaxClipFrames);
            event.className = reader.Text(item, "Class", "");
            event.joint = reader.Text(item, "Joint", "");
            event.at = ReadVec3(reader, item, "At", event.at, -1000.0f, 1000.0f);
            if (!IsName(event.className))
                reader.Error(item, "an event needs its Class");
            else if (!event.joint.empty() && !IsName(event.joint))
                reader.Error(*item.Field("Joint"), "an event's Joint is one word");
            else if (reader.Ok() && event.frame >= out.frames)
                reader.Error(item, "frame " + std::to_string(event.frame) + " is past the clip's last frame " +
                                       std::to_string(out.frames - 1));
            // Added even when an error was noted, so that the other events are checked too. The
            // return value tells whether the list may be used.
            out.events.push_back(event);
        }
    return reader.Ok();
}

// Adds the joints in the order of desc, which must have parents before children as ReadRig leaves
// them, because each joint refers to its parent by index.
void BuildRig(const RigDesc& desc, Rig& out) {
    for (const JointDesc& joint : desc.joints)
        out.AddJoint(Name::Intern(joint.name.c_str()), joint.parent, RestPose(joint));
    // The bounds: the joints' reference positions.
    vec3 low{0.0f, 0.0f, 0.0f}, high{0.0f, 0.0f, 0.0f};
    // Both corners start at zero, so the box contains the origin even when all the joints lie to
    // one side of it. Joints at heights 1 and 2 give a box from 0 to 2.
    for (int32_t j = 0; j < out.JointCount(); ++j) {
        const vec4 p = out.GetReferenceModelTransform(j).translation;
        low = vec3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = vec3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // Low corner, then high corner, each filled up to four floats with a zero.
    const float bounds[8] = {low.x, low.y, low.z, 0.0f, high.x, high.y, high.z, 0.0f};
    out.SetBounds(bounds);
}

// Joins a clip to its rig and returns a new resource that the caller must destroy, or null with
// message set. All checks that need no resource come first, so those returns have nothing to clean
// up.
AnimResource* BuildClip(const Asset& asset, const Asset& rigAsset, std::string& message) {
    const ClipDesc& clip = asset.clip;
    const RigDesc& rig = rigAsset.rig;
    if (clip.Duration() > rig.maxClipSeconds) {
        message = At(asset, clip.framesLine) + "the clip lasts " + Number(clip.Duration()) + " s, longer than the " +
                  Number(rig.maxClipSeconds) + " s its rig " + clip.rig + " allows";
        return nullptr;
    }
    // One place for each joint in rig order, null where the clip has no track. The pointers lead
    // into clip.tracks, which must not change meanwhile.
    std::vector<const TrackDesc*> byJoint(rig.joints.size(), nullptr);
    for (const TrackDesc& track : clip.tracks) {
        const int32_t joint = rig.Find(track.joint);
        if (joint < 0) {
            message = At(asset, track.line) + "the rig " + clip.rig + " has no joint " + track.joint;
            return nullptr;
        }
        byJoint[size_t(joint)] = &track;
    }
    // An event may go without a joint, but one that is named has to exist in the rig.
    for (const EventDesc& event : clip.events)
        if (!event.joint.empty() && rig.Find(event.joint) < 0) {
            message = At(asset, event.line) + "the rig " + clip.rig + " has no joint " + event.joint;
            return nullptr;
        }

    // Every joint of the rig is a track, its keys filled in frame by frame
    // and kept by the encoder at the keyed frames alone.
    animclip::RawClip raw;
    raw.frameRate = clip.frameRate;
    raw.frameCount = int(clip.frames);
    raw.jointCount = int(rig.joints.size());
    raw.rotations.resize(rig.joints.size());
    raw.scales.resize(rig.joints.size());
    raw.translations.resize(rig.joints.size());
    // Marks a frame when any joint has a key there. The marks are shared by all tracks, not kept
    // for each joint.
    std::vector<bool> keyed(clip.frames, false);
    for (size_t j = 0; j < rig.joints.size(); ++j) {
        const JointTransform rest = RestPose(rig.joints[j]);
        const TrackDesc* track = byJoint[j];
        for (uint32_t f = 0; f < clip.frames; ++f) {
            const vec3 turn = track != nullptr ? ValueAt(track->rotate, f) : vec3{0.0f, 0.0f, 0.0f};
            const vec3 offset = track != nullptr ? ValueAt(track->move, f) : vec3{0.0f, 0.0f, 0.0f};
            // The key's angles are applied on top of the rest rotation, so a key of zero leaves
            // the joint in its rest pose. Translation keys below are offsets in the same way.
            quat rotation = rest.rotation * EulerDegrees(turn);
            rotation.Normalize();
            raw.rotations[j].push_back(rotation);
            raw.scales[j].push_back(vec3{1.0f, 1.0f, 1.0f});
            raw.translations[j].push_back(vec3{rest.translation.x, rest.translation.y, rest.translation.z} + offset);
        }
        if (track != nullptr) {
            // ReadKeys has refused frames at or past clip.frames, so these indices stay inside the
            // list.
            for (const KeyDesc& key : track->rotate)
                keyed[key.frame] = true;
            for (const KeyDesc& key : track->move)
                keyed[key.frame] = true;
        }
    }
    // The root's motion is spread over the steps between frames, so the last frame reaches it in
    // full. With 31 frames, last is 30 and frame 15 is halfway.
    const float last = float(clip.frames - 1);
    const bool moves = clip.move.x != 0.0f || clip.move.y != 0.0f || clip.move.z != 0.0f;
    // When the clip does not move, the list stays empty and holds no row of zeros. The turn below
    // is treated the same way.
    for (uint32_t f = 0; moves && f < clip.frames; ++f)
        raw.rootTranslation.push_back(clip.move * (float(f) / last));
    // The root turns about the y axis at an even rate: a Turn of 90 is at 45 degrees halfway
    // through.
    for (uint32_t f = 0; clip.turn != 0.0f && f < clip.frames; ++f)
        raw.rootRotation.push_back(quat::FromAxisAngle(vec3{0, 1, 0}, clip.turn * kRadiansPerDegree * float(f) / last));
    animclip::EncodeOptions options;
    // The function refers to keyed and does not copy it, so the list must live until EncodeClip
    // has returned. Frames outside the list are answered with false.
    options.keepFrame = [&](int frame) { return frame >= 0 && size_t(frame) < keyed.size() && keyed[size_t(frame)]; };
    const std::vector<uint8_t> bytes = animclip::EncodeClip(raw, options);
    // An encoder that gives no bytes and an animation that cannot be made from them both end as
    // null and share one error.
    std::unique_ptr<CompressedSkeletalAnimation> animation =
        bytes.empty() ? nullptr : CompressedSkeletalAnimation::Create(bytes.data(), bytes.size());
    if (animation == nullptr) {
        message = At(asset, clip.line) + "the clip cannot be encoded";
        return nullptr;
    }

    // From here on, every early return has to destroy out first.
    AnimResource* out = AnimResource::Create();
    std::vector<uint8_t> joints(rig.joints.size());
    // The raw clip was built with one track for each joint in rig order, so track j simply drives
    // joint j.
    for (size_t j = 0; j < joints.size(); ++j)
        joints[j] = uint8_t(j);
    out->SetAnimationDataSize(uint32_t(bytes.size()));
    out->SetAnimation(std::move(animation));
    out->SetTrackTables(joints.data(), uint32_t(joints.size()), nullptr, 0);
    out->SetDuration(clip.Duration());
    out->SetRootTranslation(clip.move);
    // The average over the clip: a move of 3 units in 1.5 seconds gives a speed of 2.
    out->SetMotionSpeed(clip.move.Length() / clip.Duration());
    // In radians per second and keeping the sign of the turn: 90 degrees in 2 seconds is about
    // 0.785.
    out->SetRotationSpeed(clip.turn * kRadiansPerDegree / clip.Duration());
    // A looping clip repeats as a whole, so the window runs from its start to its end.
    if (clip.loop)
        out->AddLoopWindow(0.0f, clip.Duration());
    for (const EventDesc& event : clip.events) {
        // Made by the engine's reader from its class name, so that only
        // classes derived from AnimEvent are accepted.
        std::string text = event.className + " { JointName = \"" + event.joint + "\"; Position = <" +
                           Number(event.at.x) + ", " + Number(event.at.y) + ", " + Number(event.at.z) + ">;";
        // The extra attributes follow the two fixed ones in the same record. Keys and values have
        // passed IsName, so they cannot close it early.
        for (const auto& [key, value] : event.attributes)
            text += " " + key + " = " + AttributeText(value) + ";";
        text += " }";
        AnimEvent* made = nullptr;
        TextInputDataStream in(text.c_str(), text.size());
        // The reader can fail with or without having made an object, so made is deleted in either
        // case before out goes.
        if (!ReadObject(in, made) || made == nullptr) {
            delete made;
            AnimResource::Destroy(out);
            // Without attributes the class name is the likely culprit, so the message names it.
            // With attributes the fault could lie in either, and the message says no more than
            // that.
            message = At(asset, event.line) +
                      (event.attributes.empty() ? "unknown animation event class " + event.className
                                                : "cannot read the animation event " + event.className +
                                                      " with its attributes");
            return nullptr;
        }
        // The reader passes over names a class lacks; a misspelt one here is
        // a sound or effect that would silently never play.
        for (const auto& attribute : event.attributes)
            if (made->GetType().GetAttributeList().FindByName(attribute.first.c_str()) == nullptr) {
                delete made;
                AnimResource::Destroy(out);
                message = At(asset, event.line) + "the animation event " + event.className + " has no " +
                          attribute.first;
                return nullptr;
            }
        // The frame becomes a time in seconds: frame 15 at 30 frames a second is 0.5. From here
        // made is in the hands of out and is no longer deleted here.
        out->AddEvent(made, float(event.frame) / clip.frameRate);
    }
    return out;
}

// Gives the munged bytes, or an empty list with message set. The const is cast away because the
// shared helper takes a plain void pointer for any kind of instance.
std::vector<uint8_t> MungeRig(const Rig& rig, std::string& message) {
    return MungeAndReadBack(const_cast<Rig*>(&rig), Rig::StaticRsDescriptor(), "rig", message);
}

std::vector<uint8_t> MungeClip(const AnimResource& clip, std::string& message) {
    return MungeAndReadBack(const_cast<AnimResource*>(&clip), AnimResource::StaticRsDescriptor(), "clip", message);
}

}  // namespace Yx::artbake
