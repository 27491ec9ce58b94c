/*
 * Makes views of a loaded movie and answers lookups by name over the definition's arrays. Each
 * lookup walks its array from the front and stops at the first match, so array order decides
 * between duplicates; a miss gives null, false or -1.
 */
#include "platform/flash/movie_def.h"

#include "platform/flash/movie_view.h"

namespace Yx::flashkit {

MovieDef::~MovieDef() = default;

MovieView* MovieDef::CreateView() {
    MovieView* view = new MovieView(this);
    if (view == nullptr || !view->Init()) {
        // Gives up the reference the caller would have received, so a view whose Init failed is
        // not leaked.
        if (view != nullptr)
            view->Release();
        LogLine(m_log, "Flash: no view of '%s': out of memory", FileName());
        return nullptr;
    }
    return view;
}

Resource* MovieDef::GetResource(std::string_view name) const {
    for (const Ref<ImageResource>& image : m_images) {
        if (image->Name() == name)
            return image.Get();
    }
    return nullptr;
}

bool MovieDef::ProvidesFont(std::string_view name) const {
    for (const KitString& font : m_providedFonts) {
        if (font == name)
            return true;
    }
    return false;
}

const FontFaceDef* MovieDef::FaceOf(std::string_view name) const {
    for (const FontFaceDef& face : m_fontFaces) {
        if (face.name == name)
            return &face;
    }
    return nullptr;
}

const FieldFont* MovieDef::FieldFontOf(std::string_view field) const {
    for (const TextFieldDef& text : m_textFields) {
        if (text.name == field)
            return &text.font;
    }
    return nullptr;
}

// Answers the position in Labels(), not the frame: the third label gives 2 even if its frame is
// 20.
int32_t MovieDef::FindLabel(std::string_view name) const {
    for (uint32_t i = 0; i < m_labels.Count(); ++i) {
        if (m_labels[i].name == name)
            return int32_t(i);
    }
    return -1;
}

}  // namespace Yx::flashkit
