/*
 * Turns texts with /name/ tags into the escaped HTML text the movies show. ApplyFlashMarkup runs
 * one MarkupWriter over the text: Run cuts it into code points and tags, Character escapes or
 * censors the former, and Tag resolves the latter, handing control names to Glyph, which writes
 * images. LineCodeMarkup first fetches its text from the string tables, then takes the same path.
 * The settings come in through the context, so a caller can pass its own or take the present ones
 * from CurrentFlashMarkupContext.
 */
#include "ui/flash/flash_markup.h"

#include <cstdio>
#include <cstring>

#include "core/seam_registry.h"
#include "dialogue/strings/string_table_manager.h"
#include "input/key_name_table.h"
#include "profile/data/game_options.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/local_game_options.h"

namespace Yx {

namespace {

// Borrowed from the application and never freed here; null means that tags are looked up under
// their own names.
const InputAliasTable* g_aliases = nullptr;

// None of these characters is & < or >, so Character can write them without escaping. The length
// leaves out the terminator, which gives a cycle of nine.
constexpr char16_t kCensor[] = u"#$!#*@^!*";
constexpr uint32_t kCensorLength = sizeof(kCensor) / sizeof(kCensor[0]) - 1;
// Glyph and key names are at most this long.
constexpr size_t kMaxGlyphName = 63;
constexpr char kUnknownLineCode[] = "Unknown Linecode";

constexpr char kPadImage[] = "<img src='%s' align='baseline' vspace='-8'>";
constexpr char kFirstKeyImage[] = "<img src='%s' align='baseline' hspace='-8' vspace='-16' width='48' height='48'>";
constexpr char kNextKeyImage[] = "<img src='%s' align='baseline' hspace='' vspace='-16' width='48' height='48'>";

// The glyphs of the pad's buttons and the options' button codes (1-17).
struct ButtonGlyph {
    const char* glyph;
    int32_t button;
};
// A glyph without a row here, such as BUTTON_StickLeft, finds no key through this table and ends
// up as the pad image.
constexpr ButtonGlyph kButtonGlyphs[] = {
    {"BUTTON_StickRight", 1},
    {"BUTTON_A", 2},
    {"BUTTON_B", 3},
    {"BUTTON_X", 4},
    {"BUTTON_Y", 5},
    {"BUTTON_ShoulderLeft", 6},
    {"BUTTON_ShoulderRight", 7},
    {"BUTTON_TriggerLeft", 10},
    {"BUTTON_TriggerRight", 11},
    {"BUTTON_DPadUp", 12},
    {"BUTTON_DPadRight", 13},
    {"BUTTON_DPadDown", 14},
    {"BUTTON_DPadLeft", 15},
};
// The left stick's keys: up, left, down, right.
constexpr RemapSlot kStickLeftSlots[] = {kREMAP_StickLeft_Up, kREMAP_StickLeft_Left, kREMAP_StickLeft_Down,
                                         kREMAP_StickLeft_Right};

const GameOptions& DefaultOptions() {
    static const GameOptions options;
    return options;
}

// ASCII only, and without quotes, so a name that passes cannot end the src attribute it is written
// into.
bool IsGlyphCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool IsGlyphName(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxGlyphName)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!IsGlyphCharacter(char16_t(static_cast<unsigned char>(name[i]))))
            return false;
    return true;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Collects the key names that serve glyph (at most four).
struct KeyNames {
    const char* names[4] = {};
    uint32_t count = 0;
    void Add(const char* name) {
        // Null names are skipped, so count tells how many images to write; when it stays 0, Glyph
        // falls back to the pad image.
        if (name != nullptr && count < 4)
            names[count++] = name;
    }
};

// Finds the keys to show for a control. BUTTON_A has code 2, so the options are asked for the key
// bound to 2; STICK_Left gives up to four keys; a KEY_ or MOUSE_ name is already a key name and
// stands for itself.
KeyNames GlyphKeys(const char* glyph, const GameOptions& options) {
    KeyNames keys;
    for (const ButtonGlyph& button : kButtonGlyphs) {
        if (std::strcmp(glyph, button.glyph) == 0) {
            keys.Add(KeyName(GameOptions::GetRemap(options, button.button, false)));
            return keys;
        }
    }
    if (std::strcmp(glyph, "STICK_Left") == 0) {
        for (RemapSlot slot : kStickLeftSlots)
            keys.Add(KeyName(options.remap[slot]));
    } else if (std::strcmp(glyph, "STICK_Right") == 0) {
        keys.Add("MOUSE_NO_BUTTON");
    } else if (StartsWith(glyph, "KEY_") || StartsWith(glyph, "MOUSE_")) {
        // Stores the caller's pointer, which may be the buffer inside Tag: the result must not
        // outlive that call.
        keys.Add(glyph);
    }
    return keys;
}

// Writes the markup of one text into out.
class MarkupWriter {
public:
    MarkupWriter(const FlashMarkupContext& context, WString& out) : m_context(context), m_out(out) {}

    // Walks the text once. In "A/return/B" the A is copied, the slash at 1 finds its partner at 8,
    // the name between becomes a line break, and reading goes on at 9 with B.
    void Run(std::u16string_view text) {
        size_t at = 0;
        while (at < text.size()) {
            const size_t length = CodePointLength(text, at);
            if (text[at] != u'/') {
                Character(text.substr(at, length));
                at += length;
                continue;
            }
            // A search by single units is enough: no half of a surrogate pair can equal a slash.
            const size_t close = text.find(u'/', at + 1);
            if (close == std::u16string_view::npos) {
                // Never closed: the rest as it stands.
                for (size_t rest = at; rest < text.size();) {
                    const size_t n = CodePointLength(text, rest);
                    Character(text.substr(rest, n));
                    rest += n;
                }
                return;
            }
            Tag(text.substr(at + 1, close - at - 1));
            // The closing slash is used up even when the tag is only copied, so it cannot open the
            // next one: in "/b c/return/" the word return is plain text.
            at = close + 1;
        }
    }

private:
    // An unpaired surrogate counts as one unit, so the answer is at least 1 and the loops move on.
    static size_t CodePointLength(std::u16string_view text, size_t at) {
        const char16_t c = text[at];
        const bool pair =
            c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
        return pair ? 2 : 1;
    }

    // Bypasses Character, as entities and image elements must reach the output unescaped and
    // uncensored.
    void Append(const char* ascii) {
        for (const char* c = ascii; *c != 0; ++c)
            m_out.AppendChar(char16_t(static_cast<unsigned char>(*c)));
    }

    // One code point (one or two units), censored or escaped.
    void Character(std::u16string_view unit) {
        if (m_censoring) {
            // One code point gives one censor character, a surrogate pair included. The position
            // is kept when censoring ends: after a censored "abc" ("#$!"), the next censored
            // letter becomes the fourth character, "#".
            m_out.AppendChar(kCensor[m_censorAt]);
            m_censorAt = (m_censorAt + 1) % kCensorLength;
            return;
        }
        switch (unit[0]) {
            case u'&':
                Append("&amp;");
                return;
            case u'<':
                Append("&lt;");
                return;
            case u'>':
                Append("&gt;");
                return;
            default:
                m_out.Append(unit.data(), int(unit.size()));
        }
    }

    void CopyTagAsText(std::u16string_view name) {
        Character(u"/");
        for (size_t at = 0; at < name.size();) {
            const size_t n = CodePointLength(name, at);
            Character(name.substr(at, n));
            at += n;
        }
        Character(u"/");
    }

    // The fixed names are tested before the aliases, so an alias cannot redefine them. Line breaks
    // and glyphs are written even while censoring is on.
    void Tag(std::u16string_view name) {
        if (name.empty()) {
            Character(u"/");
            return;
        }
        if (name == u"return") {
            m_out.AppendChar(u'\n');
            return;
        }
        if (name == u"bleep") {
            if (m_context.bleep)
                m_censoring = !m_censoring;
            return;
        }
        // Only a short name of plain characters can name a glyph.
        char tag[kMaxGlyphName + 1];
        // Must come before the copy loop: tag has room for 63 characters and the terminator.
        if (name.size() > kMaxGlyphName) {
            CopyTagAsText(name);
            return;
        }
        for (size_t i = 0; i < name.size(); ++i) {
            if (!IsGlyphCharacter(name[i])) {
                CopyTagAsText(name);
                return;
            }
            tag[i] = char(name[i]);
        }
        tag[name.size()] = 0;
        const char* glyph = tag;
        // One lookup only; an alias that names another alias is not followed further.
        if (m_context.aliases != nullptr)
            if (const char* const* alias = m_context.aliases->Find(tag); alias != nullptr && *alias != nullptr)
                glyph = *alias;
        // The alias text needs the same check as the tag, since it goes into the src attribute. On
        // failure the tag is copied as written, not its alias.
        if (!IsGlyphName(glyph)) {
            CopyTagAsText(name);
            return;
        }
        Glyph(glyph);
    }

    void Image(const char* format, const char* name) {
        // The longest format with a 63-character name takes 140 characters; snprintf would cut
        // anything beyond 255.
        char image[256];
        std::snprintf(image, sizeof image, format, name);
        Append(image);
    }

    void Glyph(const char* glyph) {
        if (m_context.gamepadGlyphs) {
            // The pad images use other names for the sticks than the tags do.
            if (std::strcmp(glyph, "STICK_Right") == 0)
                glyph = "BUTTON_StickRight";
            else if (std::strcmp(glyph, "STICK_Left") == 0)
                glyph = "BUTTON_StickLeft";
            Image(kPadImage, glyph);
            return;
        }
        const KeyNames keys = GlyphKeys(glyph, m_context.options != nullptr ? *m_context.options : DefaultOptions());
        if (keys.count == 0) {
            Image(kPadImage, glyph);
            return;
        }
        for (uint32_t i = 0; i < keys.count; ++i)
            Image(i == 0 ? kFirstKeyImage : kNextKeyImage, keys.names[i]);
    }

    const FlashMarkupContext& m_context;
    WString& m_out;
    bool m_censoring = false;
    uint32_t m_censorAt = 0;
};

}  // namespace

FlashMarkupContext CurrentFlashMarkupContext() {
    FlashMarkupContext context;
    if (const FlashManager* manager = FlashManager::Get()) {
        context.bleep = manager->BleepEnabled();
        context.gamepadGlyphs = manager->GamepadGlyphs();
    }
    context.aliases = g_aliases;
    context.options = LocalGameOptions();
    return context;
}

// Answering the previous table lets a caller put it back later.
const InputAliasTable* SetFlashInputAliases(const InputAliasTable* aliases) {
    const InputAliasTable* previous = g_aliases;
    g_aliases = aliases;
    return previous;
}
YX_SEAM("SetFlashInputAliases", "ui/flash", g_aliases != nullptr);

void ApplyFlashMarkup(std::u16string_view text, const FlashMarkupContext& context, WString& out) {
    MarkupWriter(context, out).Run(text);
}

void LineCodeMarkup(std::string_view name, const FlashMarkupContext& context, WString& out) {
    // The view need not end in a terminator, and the lookup takes a C string, hence the copy.
    const String code(name.data(), int(name.size()));
    const StringTableManager* tables = StringTableManager::Get();
    const char* text = tables != nullptr ? tables->GetLineCodeTextByName(code.CStr()) : nullptr;
    WString wide;
    // Only a null text counts as unknown; an empty one stays empty.
    wide.AppendUtf8(text != nullptr ? text : kUnknownLineCode);
    ApplyFlashMarkup(std::u16string_view(wide.CStr(), wide.Length()), context, out);
}

}  // namespace Yx
