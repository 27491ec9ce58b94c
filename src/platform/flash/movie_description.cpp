/*
 * Ties the data members of each description type to the attribute names they are declared under.
 * Every function has the same shape: a static holder, and a lambda given to its Get that declares
 * pairs of name and member, with Object passed as the second type. Names are plain strings the
 * compiler cannot match against members, so a misspelled one still builds, while a renamed member
 * does not. Values are only mapped here; MovieBuilder checks them afterwards.
 */
#include "platform/flash/movie_description.h"

#include "object/reflection/attribute_list.h"
#include "object/text/text_value.h"

namespace Yx::flashkit {

const AttributeList& FlashMovieLabel::GetAttributeList() {
    // A static local belongs to its own function, so each type has a separate holder. It is
    // constructed once, on the first call, and outlives the call, which matters because the list
    // is returned by reference.
    static AttributeListHolder holder;
    return holder.Get<FlashMovieLabel, Object>([](AttributeDeclarer<FlashMovieLabel>& d) {
        d.Member("Name", &FlashMovieLabel::name);
        d.Member("Frame", &FlashMovieLabel::frame);
    });
}

const AttributeList& FlashMovieImage::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieImage, Object>([](AttributeDeclarer<FlashMovieImage>& d) {
        // Widgets refer to an image by this name; when an import brings a name already present,
        // the first image is kept.
        d.Member("Name", &FlashMovieImage::name);
        d.Member("Width", &FlashMovieImage::width);
        d.Member("Height", &FlashMovieImage::height);
        d.Member("Color", &FlashMovieImage::color);
        d.Member("File", &FlashMovieImage::file);
    });
}

const AttributeList& FlashMovieVariable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieVariable, Object>([](AttributeDeclarer<FlashMovieVariable>& d) {
        // The path identifies the variable: text fields and widgets give it in their own Variable
        // attribute.
        d.Member("Path", &FlashMovieVariable::path);
        d.Member("Kind", &FlashMovieVariable::kind);
        d.Member("ReadOnly", &FlashMovieVariable::readOnly);
        d.Member("Value", &FlashMovieVariable::value);
    });
}

const AttributeList& FlashMovieTextField::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieTextField, Object>([](AttributeDeclarer<FlashMovieTextField>& d) {
        d.Member("Name", &FlashMovieTextField::name);
        d.Member("Text", &FlashMovieTextField::text);
        d.Member("Font", &FlashMovieTextField::font);
        d.Member("Variable", &FlashMovieTextField::variable);
        d.Member("X", &FlashMovieTextField::x);
        d.Member("Y", &FlashMovieTextField::y);
        d.Member("Width", &FlashMovieTextField::width);
        d.Member("Height", &FlashMovieTextField::height);
        d.Member("Color", &FlashMovieTextField::color);
        d.Member("Size", &FlashMovieTextField::size);
        d.Member("Align", &FlashMovieTextField::align);
        d.Member("Wrap", &FlashMovieTextField::wrap);
        d.Member("Format", &FlashMovieTextField::format);
        d.Member("Outline", &FlashMovieTextField::outline);
        d.Member("OutlineWidth", &FlashMovieTextField::outlineWidth);
        // RepeatX to RepeatCount become strings in TextFieldDef, where an empty one switches that
        // part off; the two steps below are plain numbers.
        d.Member("RepeatX", &FlashMovieTextField::repeatX);
        d.Member("RepeatY", &FlashMovieTextField::repeatY);
        d.Member("RepeatVisible", &FlashMovieTextField::repeatVisible);
        d.Member("RepeatCount", &FlashMovieTextField::repeatCount);
        d.Member("RepeatStepX", &FlashMovieTextField::repeatStepX);
        d.Member("RepeatStepY", &FlashMovieTextField::repeatStepY);
    });
}

const AttributeList& FlashMovieFontFace::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieFontFace, Object>([](AttributeDeclarer<FlashMovieFontFace>& d) {
        // Links the record to a provided font by name; MovieDef::FaceOf answers the first record
        // that matches.
        d.Member("Name", &FlashMovieFontFace::name);
        d.Member("Face", &FlashMovieFontFace::face);
        d.Member("Bold", &FlashMovieFontFace::bold);
    });
}

const AttributeList& FlashMovieWidget::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieWidget, Object>([](AttributeDeclarer<FlashMovieWidget>& d) {
        d.Member("Name", &FlashMovieWidget::name);
        d.Member("Kind", &FlashMovieWidget::kind);
        d.Member("X", &FlashMovieWidget::x);
        d.Member("Y", &FlashMovieWidget::y);
        d.Member("Width", &FlashMovieWidget::width);
        d.Member("Height", &FlashMovieWidget::height);
        d.Member("Color", &FlashMovieWidget::color);
        // A name here, but an index in WidgetDef. The index stays -1 until MovieBuilder::Finish
        // has made the images and can find the name among them.
        d.Member("Image", &FlashMovieWidget::image);
        d.Member("Variable", &FlashMovieWidget::variable);
        d.Member("BarVariable", &FlashMovieWidget::barVariable);
        d.Member("BarMin", &FlashMovieWidget::barMin);
        d.Member("BarMax", &FlashMovieWidget::barMax);
        d.Member("BarMaxVariable", &FlashMovieWidget::barMaxVariable);
        d.Member("RepeatX", &FlashMovieWidget::repeatX);
        d.Member("RepeatY", &FlashMovieWidget::repeatY);
        d.Member("RepeatVisible", &FlashMovieWidget::repeatVisible);
        d.Member("RepeatCount", &FlashMovieWidget::repeatCount);
        // Copy k is moved k steps: with RepeatStepX 40, copy 3 lies 120 stage units along x from
        // copy 0, before offsets from RepeatX.
        d.Member("RepeatStepX", &FlashMovieWidget::repeatStepX);
        d.Member("RepeatStepY", &FlashMovieWidget::repeatStepY);
    });
}

const AttributeList& FlashMovieBinding::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieBinding, Object>([](AttributeDeclarer<FlashMovieBinding>& d) {
        d.Member("Event", &FlashMovieBinding::event);
        // Label and Widget are separate names here but share the one target index of BindingDef,
        // so the event decides which array it points into: 2 is the third label for a label event
        // and the third widget for a click.
        d.Member("Label", &FlashMovieBinding::label);
        d.Member("Key", &FlashMovieBinding::key);
        d.Member("Widget", &FlashMovieBinding::widget);
        d.Member("UserEvent", &FlashMovieBinding::userEvent);
        d.Member("Commands", &FlashMovieBinding::commands);
    });
}

const AttributeList& FlashMovieDescription::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashMovieDescription, Object>([](AttributeDeclarer<FlashMovieDescription>& d) {
        // No attribute carries a version; the one reported in MovieInfo is the constant
        // kDescriptionVersion.
        d.Member("Stage", &FlashMovieDescription::stage);
        d.Member("FrameRate", &FlashMovieDescription::frameRate);
        d.Member("FrameCount", &FlashMovieDescription::frameCount);
        d.Member("Labels", &FlashMovieDescription::labels);
        d.Member("Images", &FlashMovieDescription::images);
        d.Member("Variables", &FlashMovieDescription::variables);
        d.Member("Fonts", &FlashMovieDescription::fonts);
        d.Member("ProvidedFonts", &FlashMovieDescription::providedFonts);
        // An import contributes its images and provided fonts; its labels, variables and widgets
        // do not join this movie.
        d.Member("Imports", &FlashMovieDescription::imports);
        d.Member("FontFaces", &FlashMovieDescription::fontFaces);
        d.Member("TextFields", &FlashMovieDescription::textFields);
        d.Member("Widgets", &FlashMovieDescription::widgets);
        d.Member("Bindings", &FlashMovieDescription::bindings);
    });
}

}  // namespace Yx::flashkit
