// The tool's sources in the engine's text format, turned into files.
//
// A ".audio" file holds one record:
//   Project {
//       Categories = [ { Path = "FX/Boss"; Volume = 1.0; Pitch = 0.0; } ... ];
//       Events = [ { Name = Tone1k; Group = "Tones"; Category = FX; Flags = [ Looping, 3D ];
//                    FadeOutMs = 200; MaxPlaybacks = 4; Parameters = [ { Name = release; KeyOff = true; } ];
//                    Layers = [ { Waves = [ { Kind = Tone; Seconds = 2; Frequency = 1000; } ];
//                                 SustainMs = [ 200, 600 ]; } ];
//                    LoopMs = [ 2000, 6000 ]; } ... ];
//   }
// A wave is a recipe (Kind Tone, Noise, Chirp, Click, Voice or Silence) or
// { File = "name.wav"; } relative to the source folder.
// A ".lines" file holds VoiceBank { Lines = [ { Name = hello; Seconds = 1.5;
// Pitch = 180; Bleeps = [ 500, 2000 ]; } ... ]; }.
#pragma once
#include <string>
#include <vector>

#include "platform/audio/audio_types.h"

namespace Yx::audiobank {

struct SourceFile {
    std::string path;  // below the data root, '/' separated
    AudioBytes bytes;
};
struct SourceOutput {
    std::vector<SourceFile> files;
};

// name: the file's stem ("Demo", "Voice_enUS"); folder: where WAVE files
// are found. False with "<what>:<line>: <message>".
bool BuildFromSource(const std::string& what, const std::string& text, const std::string& name,
                     const std::string& folder, SourceOutput& out, std::string& message);

}  // namespace Yx::audiobank
