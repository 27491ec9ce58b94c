/*
 * Turns prototype text into AbstractPrototypeBase descriptions and back. ParsePrototypeText runs
 * one RecordReader over a token stream; a record goes down through ReadComponents and
 * ReadComponent to ReadValues, which checks a value against its attribute but keeps its source
 * text, and the writers put that text out again unchanged. CompilePrototypeText adds the rule of
 * exactly one record and looks up the parent, which must be in the prototype table by then.
 * Descriptions travel as raw pointers, so the function holding one deletes it on failure.
 */
#include "object/prototype/prototype_parser.h"

#include <cstdarg>

#include "core/trace.h"
#include "object/entity/component.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {

namespace {

using TextStream = TextInputDataStream;

// This name and the three below are interned on first use and then kept, so keys are compared as
// Names and nothing depends on the order of static construction.
const Name& KeyName() {
    static const Name name = Name::Intern("Name");
    return name;
}
const Name& KeyParent() {
    static const Name name = Name::Intern("Parent");
    return name;
}
const Name& KeyComponents() {
    static const Name name = Name::Intern("Components");
    return name;
}
const Name& RecordTypeName() {
    static const Name name = Name::Intern("Prototype");
    return name;
}

// A report about the meaning of the text: the stream reads on.
void Report(int level, const char* source, uint32_t line, const char* format, ...) YX_PRINTF_FORMAT(4, 5);
// This only traces. A caller that wants the record dropped sets m_failed itself, so a warning
// leaves the record good. vsnprintf cuts the message at 511 characters.
void Report(int level, const char* source, uint32_t line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Trace::Printf(TT_Object, level, "%s(%u): %s", source, line, text);
}

// Failure takes two forms here. A false return means the text cannot be followed any further, and
// it passes straight up to Read. An error of meaning sets m_failed and skips the offending part,
// so the stream stays in step, later errors in the same record are still reported and the next
// record can be read.
class RecordReader {
public:
    RecordReader(TextStream& stream, const char* text, const char* source)
        : m_stream(stream), m_text(text), m_source(source) {}

    // One record; null when it failed (reported).
    AbstractPrototypeBase* Read(bool requireName);

private:
    bool ReadComponents(AbstractPrototypeBase& description);
    bool ReadComponent(AbstractPrototypeBase& description);
    bool ReadValues(PrototypeComponent& component);
    // Skips "key = value;" entries up to the closing brace.
    bool SkipEntries();

    TextStream& m_stream;
    // Must be the very buffer m_stream reads, since ReadValues cuts value texts out of it by the
    // stream's offsets.
    const char* m_text;
    const char* m_source;
    // A meaning error in the record: it is read to its end, then dropped.
    bool m_failed = false;
};

AbstractPrototypeBase* RecordReader::Read(bool requireName) {
    const uint32_t line = m_stream.Line();
    Name type;
    if (!m_stream.BeginRecord(&type))
        return nullptr;
    // A record with no type name passes as a Prototype; only a different name is refused.
    if (!type.IsEmpty() && !(type == RecordTypeName())) {
        m_stream.ReportError("expected a Prototype record, got '%s'", type.CStr());
        return nullptr;
    }
    TextStream::Nesting nesting(m_stream);
    if (!nesting)
        return nullptr;
    AbstractPrototypeBase* description = new AbstractPrototypeBase();
    if (description == nullptr)
        return nullptr;
    description->source = m_source;
    description->line = line;
    // One reader serves all records of a text, so the failure of the record before must be
    // cleared.
    m_failed = false;
    bool ok = true;
    while (ok && !m_stream.TestEndRecord()) {
        Name key;
        if (m_stream.IsExhausted()) {
            m_stream.ReportUnexpected("'}'");
            ok = false;
        } else if (!m_stream.ReadName(key) || !m_stream.Expect(TextStream::kTOK_Equals)) {
            ok = false;
        } else if (key == KeyName()) {
            // Entries may come in any order. A second Name or Parent replaces the first, while a
            // second Components list adds to it.
            ok = m_stream.ReadName(description->name);
        } else if (key == KeyParent()) {
            description->parentName.Reset();
            ok = m_stream.IsNull() ? m_stream.ReadNull() : m_stream.ReadName(description->parentName);
        } else if (key == KeyComponents()) {
            ok = ReadComponents(*description);
        } else {
            Report(TL_Error, m_source, m_stream.Line(), "unknown prototype entry '%s'", key.CStr());
            m_failed = true;
            // Skipping the value brings the stream to the semicolon, so the entries after an
            // unknown one are still checked.
            ok = m_stream.SkipValue();
        }
        ok = ok && m_stream.Expect(TextStream::kTOK_Semicolon) && !m_stream.HasError();
    }
    ok = ok && m_stream.EndRecord();
    // Tested after the closing brace because Name may be the last entry.
    if (ok && requireName && description->name.IsEmpty()) {
        Report(TL_Error, m_source, line, "a prototype without a Name");
        m_failed = true;
    }
    if (!ok || m_failed) {
        // When ok is false the text broke off inside the record, perhaps before its Name, so the
        // drop is reported by name only for a record read to its end.
        if (ok)
            Report(TL_Error, m_source, line, "prototype '%s' is dropped", description->name.CStr());
        delete description;
        return nullptr;
    }
    return description;
}

bool RecordReader::ReadComponents(AbstractPrototypeBase& description) {
    if (!m_stream.ReadOpenBracket())
        return false;
    TextStream::Nesting nesting(m_stream);
    if (!nesting)
        return false;
    // A comma before the closing bracket is accepted: in [Mesh {}, Body {},] the test after the
    // second comma finds the bracket and ends the loop. Without a comma the loop breaks, and
    // ReadCloseBracket then insists on the bracket.
    while (!m_stream.TestCloseBracket()) {
        if (m_stream.IsExhausted()) {
            m_stream.ReportUnexpected("']'");
            return false;
        }
        if (!ReadComponent(description))
            return false;
        if (!m_stream.Accept(TextStream::kTOK_Comma))
            break;
    }
    return m_stream.ReadCloseBracket();
}

bool RecordReader::ReadComponent(AbstractPrototypeBase& description) {
    const uint32_t line = m_stream.Line();
    Name typeName;
    if (!m_stream.BeginRecord(&typeName))
        return false;
    TextStream::Nesting nesting(m_stream);
    if (!nesting)
        return false;
    const RTTIType* type = typeName.IsEmpty() ? nullptr : TypeRegistry::FindByName(typeName);
    // Family and abstractness can only be asked of a type that exists, so the chain below goes
    // from missing name to unknown type to wrong kind and stops at the first problem. A type that
    // passes is non-null, concrete and has a family.
    const RTTIType* family = type != nullptr ? Component::FamilyOf(*type) : nullptr;
    const char* problem = nullptr;
    if (typeName.IsEmpty())
        problem = "a component record needs its type name";
    else if (type == nullptr)
        problem = "unknown component type";
    else if (family == nullptr)
        problem = "not a component type";
    else if (type->IsAbstract())
        problem = "an abstract component type";
    if (problem == nullptr) {
        // Components already in the description passed these checks, so other.type is non-null.
        // The loop also covers those from an earlier Components list of the same record.
        for (const PrototypeComponent& other : description.components) {
            if (Component::FamilyOf(*other.type) == family) {
                Report(TL_Error, m_source, line, "'%s': a second component of the %s family (after '%s')",
                       typeName.CStr(), family->CStr(), other.type->CStr());
                m_failed = true;
                // SkipEntries reads the closing brace too, so on success the stream stands where a
                // good component would leave it, at the comma or the bracket.
                return SkipEntries();
            }
        }
    }
    if (problem != nullptr) {
        Report(TL_Error, m_source, line, "'%s': %s", typeName.CStr(), problem);
        m_failed = true;
        return SkipEntries();
    }
    PrototypeComponent component;
    component.type = type;
    component.line = line;
    // The component joins the description only after its closing brace is read, so a half-read one
    // is not kept.
    if (!ReadValues(component) || !m_stream.EndRecord())
        return false;
    if (description.components.PushBack(std::move(component)) < 0) {
        m_stream.ReportError("out of memory");
        return false;
    }
    return true;
}

bool RecordReader::ReadValues(PrototypeComponent& component) {
    while (!m_stream.TestEndRecord()) {
        if (m_stream.IsExhausted()) {
            m_stream.ReportUnexpected("'}'");
            return false;
        }
        const uint32_t line = m_stream.Line();
        Name key;
        if (!m_stream.ReadName(key) || !m_stream.Expect(TextStream::kTOK_Equals))
            return false;
        const Attribute* attribute = component.type->FindAttribute(key);
        // m_failed is left alone here, so the component keeps its other values and the record
        // stays good. The semicolon is read below for both branches.
        if (attribute == nullptr || !attribute->HasFlags(kATTR_Read) || attribute->IsReadOnly()) {
            Report(TL_Warning, m_source, line, "%s.%s: %s; skipped", component.type->CStr(), key.CStr(),
                   attribute == nullptr ? "no such key" : "not set from data");
            if (!m_stream.SkipValue())
                return false;
        } else {
            // The value is checked by compiling it, which makes no object;
            // its text is what the prototype keeps.
            const uint32_t begin = m_stream.TokenOffset();
            // Both are scratch space: the compiled result is thrown away at the end of the block,
            // and only success or failure counts.
            CompiledAttributeData data;
            Array<Any> records(kMEMTAG_Prototype);
            if (!attribute->ReadCompiled(m_stream, data, records) || m_stream.HasError())
                return false;
            // Copies the source bytes from the value's first token to the end of what ReadCompiled
            // consumed. For a text starting with Health = 100; begin is 9, the consumed offset is
            // 12 and the three characters 100 are kept, without the semicolon.
            const String text(m_text + begin, int(m_stream.ConsumedOffset() - begin), kMEMTAG_Prototype);
            // Asked before SetValue, since afterwards the key would be found every time.
            if (component.FindValue(key) != nullptr)
                Report(TL_Warning, m_source, line, "%s.%s is given twice; the last stands", component.type->CStr(),
                       key.CStr());
            if (!component.SetValue(attribute, text)) {
                m_stream.ReportError("out of memory");
                return false;
            }
        }
        if (!m_stream.Expect(TextStream::kTOK_Semicolon))
            return false;
    }
    return true;
}

// A refused component may have no type to look its keys up in, so only the shape of the entries is
// required here. A break in that shape returns false and ends the record.
bool RecordReader::SkipEntries() {
    while (!m_stream.TestEndRecord()) {
        if (m_stream.IsExhausted()) {
            m_stream.ReportUnexpected("'}'");
            return false;
        }
        Name key;
        if (!m_stream.ReadName(key) || !m_stream.Expect(TextStream::kTOK_Equals) || !m_stream.SkipValue() ||
            !m_stream.Expect(TextStream::kTOK_Semicolon))
            return false;
    }
    return m_stream.EndRecord();
}

// Names as the text writer spells them (quoted when they must be).
void AppendName(String& out, const Name& name) {
    TextOutputDataStream stream;
    stream.WriteName(name);
    out.AppendString(stream.Text());
}

// The separator is one space in the one-line form, else a newline and four spaces for each level,
// so indent 2 gives eight spaces.
void AppendBreak(String& out, bool lineBreaks, int indent) {
    if (!lineBreaks) {
        out.AppendChar(' ');
        return;
    }
    out.AppendChar('\n');
    for (int i = 0; i < indent; ++i)
        out.Append("    ");
}

}  // namespace

// A null from Read counts as one error, however many reports the record made. Records appended
// earlier stay in out when a later one fails, so the caller must free them even when the answer is
// not 0.
uint32_t ParsePrototypeText(const char* text, size_t length, const char* source, bool requireName,
                            Array<AbstractPrototypeBase*>& out) {
    if (text == nullptr)
        return 0;
    TextStream stream(text, length);
    stream.SetSourceName(source);
    RecordReader reader(stream, text, source);
    uint32_t errors = 0;
    while (!stream.IsExhausted() && !stream.HasError()) {
        AbstractPrototypeBase* description = reader.Read(requireName);
        if (description == nullptr) {
            ++errors;
        } else if (out.PushBack(description) < 0) {
            // out did not take the pointer, so it is still owned here.
            delete description;
            ++errors;
            break;
        }
    }
    if (stream.HasError() && !stream.IsExhausted())
        Report(TL_Error, source, stream.Line(), "reading stopped here; %u prototypes were read before it", out.Count());
    return errors;
}

void WritePrototypeComponent(const PrototypeComponent& component, String& out, bool lineBreaks, int indent) {
    out.Append(component.type->CStr());
    out.Append(" {");
    // A value's text goes out as it was read, with no new quoting. The one-line form gives Mesh {
    // Scale = 2; } and, for a component without values, Mesh { }.
    for (const PrototypeValue& value : component.values) {
        AppendBreak(out, lineBreaks, indent + 1);
        AppendName(out, value.key->GetName());
        out.Append(" = ");
        out.AppendString(value.text);
        out.AppendChar(';');
    }
    AppendBreak(out, lineBreaks, indent);
    out.AppendChar('}');
}

// An empty Name or Parent is left out, but Components is written even when there are none. In the
// one-line form, a prototype Tree with one component gives Prototype { Name = Tree; Components = [
// Mesh { }]; }.
void WritePrototypeRecord(const AbstractPrototypeBase& description, String& out, bool lineBreaks) {
    out.Append("Prototype {");
    if (!description.name.IsEmpty()) {
        AppendBreak(out, lineBreaks, 1);
        out.Append("Name = ");
        AppendName(out, description.name);
        out.AppendChar(';');
    }
    if (!description.parentName.IsEmpty()) {
        AppendBreak(out, lineBreaks, 1);
        out.Append("Parent = ");
        AppendName(out, description.parentName);
        out.AppendChar(';');
    }
    AppendBreak(out, lineBreaks, 1);
    out.Append("Components = [");
    for (uint32_t i = 0; i < description.components.Count(); ++i) {
        if (i > 0)
            out.AppendChar(',');
        AppendBreak(out, lineBreaks, 2);
        WritePrototypeComponent(description.components[i], out, lineBreaks, 2);
    }
    // An empty list stays [] even with line breaks.
    if (lineBreaks && !description.components.IsEmpty())
        AppendBreak(out, true, 1);
    out.Append("];");
    AppendBreak(out, lineBreaks, 0);
    out.AppendChar('}');
}

String PrototypeToText(const RTTIPrototype* prototype) {
    String text;
    const AbstractPrototypeBase* description = prototype != nullptr ? prototype->GetDescription() : nullptr;
    if (description == nullptr) {
        text.Append("@");
        return text;
    }
    WritePrototypeRecord(*description, text, /*lineBreaks=*/false);
    // The limit is the one CompilePrototypeText enforces: 2047 characters pass, 2048 are written
    // as @.
    if (text.Length() > kMaxPrototypeTextLength) {
        // It could not be read back: write the null value, loudly.
        Report(TL_Error, "prototype text", description->line,
               "prototype '%s' takes %u characters as text, more than the %u allowed; written as none",
               description->name.CStr(), text.Length(), kMaxPrototypeTextLength);
        return String("@");
    }
    return text;
}

PrototypeRef CompilePrototypeText(const char* text, size_t length, const char* source) {
    if (text == nullptr)
        return PrototypeRef();
    if (length > kMaxPrototypeTextLength) {
        Report(TL_Error, source, 1, "prototype text of %zu characters is longer than the %u allowed; refused", length,
               kMaxPrototypeTextLength);
        return PrototypeRef();
    }
    {
        // The tests consume tokens, so they run on a stream of their own and the parser below
        // starts again from the beginning. A null value followed by more text is not taken as none
        // but falls through to the parser.
        TextStream probe(text, length);
        if (probe.IsExhausted())
            return PrototypeRef();
        if (probe.IsNull() && probe.ReadNull() && probe.IsExhausted())
            return PrototypeRef();
    }
    Array<AbstractPrototypeBase*> descriptions(kMEMTAG_Prototype);
    const uint32_t errors = ParsePrototypeText(text, length, source, /*requireName=*/false, descriptions);
    // All or nothing: a good record next to a bad one is deleted as well. The parser has reported
    // its own errors, so only a wrong count needs a report here.
    if (errors != 0 || descriptions.Count() != 1) {
        if (errors == 0)
            Report(TL_Error, source, 1, "one prototype record expected, %u found", descriptions.Count());
        for (AbstractPrototypeBase* description : descriptions)
            delete description;
        return PrototypeRef();
    }
    AbstractPrototypeBase* description = descriptions[0];
    RTTIPrototype* parent = nullptr;
    if (!description->parentName.IsEmpty()) {
        // The parent must be in the table already; unlike in library loading, nothing is linked
        // later.
        parent = FindPrototype(description->parentName);
        if (parent == nullptr) {
            Report(TL_Error, source, description->line, "prototype '%s': unknown parent '%s'", description->name.CStr(),
                   description->parentName.CStr());
            delete description;
            return PrototypeRef();
        }
    }
    return PrototypeRef(Prototype::Build(description, parent, /*ownType=*/false));
}

}  // namespace Yx
