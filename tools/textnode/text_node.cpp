/*
 * Turns text into a Node tree by recursive descent. ParseDocument reads the type name and opening
 * brace, then ParseFields reads keys and hands each value to ParseValue, which goes on to
 * ParseRecord for a brace, calls itself for list items, or stores plain text. The stream passed
 * through the calls holds the position and the first error. A false return unwinds the calls up to
 * ParseDocument, which builds the message.
 */
#include "textnode/text_node.h"

#include "core/name.h"
#include "object/text/text_input_data_stream.h"

namespace Yx::textnode {

namespace {

bool ParseValue(TextInputDataStream& in, Node& out);
bool ParseRecord(TextInputDataStream& in, Node& out);

// "key = value;" up to and with the closing brace.
bool ParseFields(TextInputDataStream& in, Node& out) {
    out.kind = Node::Record;
    // Ending also on exhausted input or an error keeps unclosed text from looping for ever;
    // EndRecord then decides the result.
    while (!in.TestEndRecord() && !in.IsExhausted() && !in.HasError()) {
        String key;
        if (!in.ReadString(key) || !in.Expect(TextInputDataStream::kTOK_Equals)) {
            return false;
        }
        // Repeated keys are all kept in text order, and Node::Field finds the first. The node is
        // added empty and filled in place.
        out.fields.emplace_back(key.CStr(), Node());
        if (!ParseValue(in, out.fields.back().value)) {
            return false;
        }
        in.Accept(TextInputDataStream::kTOK_Semicolon);
    }
    return in.EndRecord();
}

bool ParseRecord(TextInputDataStream& in, Node& out) {
    // The guard is held while the inner values are read; if it tests false, the record is refused
    // before its brace is consumed.
    TextInputDataStream::Nesting nesting(in);
    out.line = in.Line();
    return nesting && in.BeginRecord() && ParseFields(in, out);
}

bool ParseValue(TextInputDataStream& in, Node& out) {
    out.line = in.Line();
    if (in.IsToken(TextInputDataStream::kTOK_OpenBrace)) {
        return ParseRecord(in, out);
    }
    if (in.TestOpenBracket()) {
        TextInputDataStream::Nesting nesting(in);
        out.kind = Node::List;
        if (!nesting || !in.ReadOpenBracket()) {
            return false;
        }
        while (!in.TestCloseBracket() && !in.IsExhausted() && !in.HasError()) {
            out.items.emplace_back();
            if (!ParseValue(in, out.items.back())) {
                return false;
            }
            // Both results are ignored, so separators between items may be left out.
            in.Accept(TextInputDataStream::kTOK_Comma);
            in.Accept(TextInputDataStream::kTOK_Semicolon);
        }
        return in.ReadCloseBracket();
    }
    String text;
    if (!in.ReadString(text)) {
        return false;
    }
    out.text = text.CStr();
    return true;
}

}  // namespace

bool ParseDocument(const std::string& what, const std::string& text, std::string& type, Node& root,
                   std::string& message) {
    TextInputDataStream in(text.data(), text.size());
    in.SetSourceName(what.c_str());
    Name name;
    root.line = in.Line();
    const bool parsed = in.BeginRecord(&name) && ParseFields(in, root);
    // HasError is asked even after a successful parse, because the stream may have noted a problem
    // without a call returning false.
    if (!parsed || in.HasError()) {
        message = what + ":" + std::to_string(in.Line()) + ": " +
                  (in.HasError() ? std::string(in.FirstError().CStr()) : std::string("expected a record"));
        return false;
    }
    type = name.CStr();
    return true;
}

}  // namespace Yx::textnode
