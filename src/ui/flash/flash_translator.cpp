#include "ui/flash/flash_translator.h"

namespace Yx {

bool FlashTranslator::Translate(std::u16string_view, flashkit::TranslationResult&) { return false; }

}  // namespace Yx
