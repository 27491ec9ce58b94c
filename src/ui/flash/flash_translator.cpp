/*
 * Supplies replacement text for movie text fields, choosing by the key's first character. Starred
 * keys are looked up as line codes; other keys go through the markup.
 */
#include "ui/flash/flash_translator.h"

#include "core/wstring.h"
#include "ui/flash/flash_markup.h"

namespace Yx {

namespace {

// "*" and a line-code name: 12 to 14 characters with a digit sixth.
constexpr size_t kMinLineCodeKey = 12;
// Also sizes the name buffer, which needs 13 characters at most once the star is dropped.
constexpr size_t kMaxLineCodeKey = 14;
// The index counts the star: in "*ABCD1234567" it finds the 1.
constexpr size_t kLineCodeDigit = 5;

}  // namespace

bool FlashTranslator::Translate(std::u16string_view key, flashkit::TranslationResult& result) {
    const FlashMarkupContext context = CurrentFlashMarkupContext();
    WString text;
    if (!key.empty() && key[0] == u'*') {
        const bool lineCode = key.size() >= kMinLineCodeKey && key.size() <= kMaxLineCodeKey &&
                              key[kLineCodeDigit] >= u'0' && key[kLineCodeDigit] <= u'9';
        if (lineCode) {
            // A name of digits and letters: narrowing keeps it.
            char name[kMaxLineCodeKey];
            for (size_t i = 1; i < key.size(); ++i)
                name[i - 1] = key[i] < 0x80 ? char(key[i]) : '?';
            LineCodeMarkup(std::string_view(name, key.size() - 1), context, text);
        }
        // A starred key that is no line code arrives here with empty text and still counts as
        // translated.
        result.Set(std::u16string_view(text.CStr(), text.Length()));
        return true;
    }
    ApplyFlashMarkup(key, context, text);
    if (text.Length() == key.size())
        return false;
    return result.Set(std::u16string_view(text.CStr(), text.Length()));
}

}  // namespace Yx
