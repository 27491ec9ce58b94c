/*
 * Checks the optional type name at the head of a record, or the opening brace when there is none,
 * before handing the stream to the attribute reader.
 */
#include "profile/data/record_text.h"

#include <cstring>

#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {

bool ReadRecordOfType(TextInputDataStream& stream, void* object, const AttributeList& list, const char* typeName) {
    if (stream.IsValue()) {
        const size_t length = std::strlen(typeName);
        // The token is compared by its own length, so a mere prefix of the name does not match.
        if (stream.TokenLength() != length || std::memcmp(stream.TokenText(), typeName, length) != 0) {
            stream.ReportError("expected a %s record, got '%.*s'", typeName, int(stream.TokenLength()),
                               stream.TokenText());
            return false;
        }
    } else if (!stream.IsToken(TextInputDataStream::kTOK_OpenBrace)) {
        stream.ReportUnexpected("a record");
        return false;
    }
    return ReadStructAttributes(stream, object, list);
}

}  // namespace Yx
