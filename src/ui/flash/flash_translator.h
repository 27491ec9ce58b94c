// FlashTranslator: offered every text a movie's text field shows. For now it
// replaces nothing (the fields keep their own text); line-code keys and the
// text markup come with the command and text handling.
//
// Ownership: the kit state owns it; the loader and the command handler
// borrow it. Called under the Flash lock.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/flash/kit_handlers.h"

namespace Yx {

class FlashTranslator final : public flashkit::Translator {
public:
    bool Translate(std::u16string_view key, flashkit::TranslationResult& result) override;
};

}  // namespace Yx
