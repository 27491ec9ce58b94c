// FlashMovieDescription: the text record a movie file holds, read with the
// engine's text-data reader (the whole file is one record):
//
//   FlashMovieDescription {
//       Stage = <1280, 720>;  FrameRate = 30;  FrameCount = 60;
//       Labels = [ { Name = "show"; Frame = 10; } ];
//       Images = [ { Name = "Back"; Width = 64; Height = 64; Color = 0xFF202020; },
//                  { Name = "Logo"; Width = 256; Height = 128; File = "logo.png"; } ];
//       Variables = [ { Path = "g_iHandle"; Kind = "number"; Value = "0"; },
//                     { Path = "g_sTitle"; Kind = "string"; ReadOnly = false; } ];
//       Fonts = [ "$Menu" ];  ProvidedFonts = [ ];  Imports = [ "Data/UI/Shared/Opt/Shared.gfx" ];
//       FontFaces = [ { Name = "Sans"; Face = 0; Bold = true; } ];
//       TextFields = [ { Name = "Title"; Text = "*KTPC081TEXT"; Font = "$Menu"; Variable = "g_sTitle";
//                        X = 40; Y = 40; Width = 400; Height = 40; Size = 24; Align = "centre"; } ];
//       Widgets = [ { Name = "Panel"; Kind = "image"; X = 40; Y = 40; Width = 64; Height = 64;
//                     Image = "Back"; Variable = "g_bShow"; } ];
//       Bindings = [ { Event = "key"; Key = 65;
//                      Commands = [ <"L:Begin", "game.CloseModalDialog">, <"number", "1">,
//                                   <"number", "$g_iHandle">, <"L:Exec", ""> ]; } ];
//   }
//
// Variable kinds: "undefined", "null", "boolean", "number", "string",
// "array", "object"; Value is the text of a Boolean ("true", "false", "1",
// "0"), number or string initial value. Widget kinds: "rectangle", "image".
// Binding events: "load", "frame", "label" (Label), "key" (Key, a key-down
// code), "click" (Widget). Repeated widgets and text fields: RepeatX,
// RepeatY, RepeatVisible (array variables), RepeatStepX, RepeatStepY and
// RepeatCount (a number variable that caps the copies); a repeated
// widget's BarVariable may be an array, one share per copy, and a repeated
// field shows element k of its array variable in copy k (its own text in
// every copy when it has no variable). In an argument, "$path" stands for the
// variable's current value as text. Colours are 0xAARRGGBB; positions and
// sizes are stage units.
//
// The record is what the text holds, unchecked; the loader checks it
// (movie_builder.h).
#pragma once
#include <compare>  // core/pair.h's defaulted <=> needs it under clang
#include <cstdint>

#include "core/array.h"
#include "core/pair.h"
#include "core/string.h"
#include "object/reflection/object.h"

namespace Yx {
class AttributeList;
}

namespace Yx::flashkit {

struct FlashMovieLabel : Object {
    static const AttributeList& GetAttributeList();
    String name;
    uint32_t frame = 0;
};

struct FlashMovieImage : Object {
    static const AttributeList& GetAttributeList();
    String name;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t color = 0xFFFFFFFFu;
    // Asked of the program's image creator when set.
    String file;
};

struct FlashMovieVariable : Object {
    static const AttributeList& GetAttributeList();
    String path;
    String kind{"undefined"};
    bool readOnly = false;
    String value;
};

struct FlashMovieTextField : Object {
    static const AttributeList& GetAttributeList();
    String name;
    String text;
    String font;
    // A declared variable whose value the field shows, or empty.
    String variable;
    // The box the text is laid out in (stage units; a field without one
    // draws nothing), its colour and the font's height.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t color = 0xFFFFFFFFu;
    float size = 20.0f;
    // "left", "centre" or "right".
    String align{"left"};
    bool wrap = false;
    // How the variable's number or string is shown: "" (its own text),
    // "%d", "%.0f", "%.1f", "%.0f%%", "%s", "%u" (a whole count; nothing
    // for a negative one, none, or for 2^31 - 1 and more, an unlimited one,
    // such as a weapon's endless clip) or "%m:%s" (seconds as a clock,
    // minutes and two-digit seconds of the whole seconds left, rounded up:
    // 59.5 shows "1:00", -0.5 "0:00"; nothing for -1 and below (no
    // countdown), for a number that is not finite or one beyond any clock);
    // any other is refused.
    String format;
    // A ring in this colour (0xAARRGGBB) drawn under the glyphs,
    // OutlineWidth stage units wide (0 to 8), so that the text reads over
    // a bright or a dark world; 0, the default, draws none.
    uint32_t outline = 0;
    float outlineWidth = 1.5f;
    // Repeats: with a step or any Repeat variable set, the field shows as
    // many copies as the longest of its variable's array, RepeatX, RepeatY
    // and RepeatVisible (at most 64, and at most RepeatCount's value when
    // set), as widgets do: copy k shows element k of the variable (a single
    // value is an array of one; a field without a variable shows its own
    // text in every copy), moved by element k of RepeatX and RepeatY and k
    // steps; RepeatVisible hides copy k when its element is false or 0 (a
    // single value shows or hides every copy). Labels that follow places on
    // the stage (markers, signs) and lists use this.
    String repeatX;
    String repeatY;
    String repeatVisible;
    String repeatCount;
    float repeatStepX = 0.0f;
    float repeatStepY = 0.0f;
};

// The atlas face that serves a font a font movie provides: 0 the
// proportional face, 1 the monospaced one.
struct FlashMovieFontFace : Object {
    static const AttributeList& GetAttributeList();
    String name;
    uint32_t face = 0;
    bool bold = false;
};

struct FlashMovieWidget : Object {
    static const AttributeList& GetAttributeList();
    String name;
    String kind{"rectangle"};
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t color = 0xFFFFFFFFu;
    String image;
    // A declared Boolean variable that shows the widget, or empty (always
    // shown).
    String variable;
    // A bar: a declared number variable whose place in [BarMin, BarMax]
    // gives the share of the width drawn. BarMaxVariable, a declared number
    // variable, gives the top in BarMax's place (a health out of its
    // maximum); while it is not above BarMin the bar draws nothing.
    String barVariable;
    float barMin = 0.0f;
    float barMax = 1.0f;
    String barMaxVariable;
    // Repeats: declared array variables whose elements give each copy's x,
    // y (added to the widget's) and visibility; the copies are as many as
    // the longest array (at most 64). A variable holding one value, not an
    // array, counts as an array of that value, except that a single
    // RepeatVisible value shows or hides every copy.
    String repeatX;
    String repeatY;
    String repeatVisible;
    // A declared number variable whose value caps the copies (arrays that
    // are written element by element keep stale elements past their count).
    String repeatCount;
    // Added to copy k's place k times: a row or column of copies.
    float repeatStepX = 0.0f;
    float repeatStepY = 0.0f;
};

struct FlashMovieBinding : Object {
    static const AttributeList& GetAttributeList();
    String event;
    String label;
    uint32_t key = 0;
    String widget;
    // Raised on the user-event handler before the commands, when not 0.
    uint32_t userEvent = 0;
    Array<Pair<String, String>> commands;
};

struct FlashMovieDescription : Object {
    static const AttributeList& GetAttributeList();
    Pair<uint32_t, uint32_t> stage{1280, 720};
    float frameRate = 30.0f;
    uint32_t frameCount = 1;
    Array<FlashMovieLabel> labels;
    Array<FlashMovieImage> images;
    Array<FlashMovieVariable> variables;
    Array<String> fonts;
    Array<String> providedFonts;
    Array<FlashMovieFontFace> fontFaces;
    Array<String> imports;
    Array<FlashMovieTextField> textFields;
    Array<FlashMovieWidget> widgets;
    Array<FlashMovieBinding> bindings;
};

}  // namespace Yx::flashkit
