// FiniteAttribute<T>: a member (float, vec3 or Range<float>) that data must
// not make non-finite. Records whose numbers reach the simulation (an
// explosion's radius and damage, a shake's strength) declare their fields
// with it: a value read as NaN, an infinity or a number beyond the float
// range is refused with one warning naming the record and the field, and
// the member keeps what it held (its default in a new record). Text and
// compiled prototype data are checked alike.
//
// Build through AttributeDeclarer::Add:
//
//   d.Add(new FiniteAttribute<float>(MemberOffset<Foo>(&Foo::radius), "Radius", "Foo"));
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/range.h"
#include "core/trace.h"
#include "core/vec3.h"
#include "object/reflection/attribute_templates.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"

namespace Yx {

namespace finite_detail {
inline bool IsFinite(float value) { return std::isfinite(value); }
inline bool IsFinite(const vec3& value) { return IsFinite(value.x) && IsFinite(value.y) && IsFinite(value.z); }
inline bool IsFinite(const Range<float>& value) { return IsFinite(value.min) && IsFinite(value.max); }
void ReportRefused(const char* record, const char* field);
}  // namespace finite_detail

template <class T>
class FiniteAttribute : public ReferenceAttribute<T> {
public:
    // record: the reflected record's name, for the refusal's log line (a
    // string that outlives the attribute).
    FiniteAttribute(size_t offset, const char* name, const char* record)
        : ReferenceAttribute<T>(offset, name), m_record(record) {}

    const char* RecordName() const { return m_record; }

    bool ReadText(TextInputDataStream& stream, void* object) const override {
        T value = *this->Member(object);
        if constexpr (std::is_same_v<T, float>) {
            // A number past the float range is refused here, not as an
            // overflow of the stream, so that each refusal is one line.
            double wide;
            if (!stream.ReadDouble(wide))
                return false;
            value = std::isfinite(wide) && std::fabs(wide) <= double(kFloatMax) ? float(wide) : kNaN;
        } else if (!TextValue<T>::Read(stream, value)) {
            return false;
        }
        Store(object, value);
        return true;
    }

    bool ReadCompiled(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) const override {
        if constexpr (std::is_same_v<T, float>) {
            double wide;
            if (!stream.ReadDouble(wide))
                return false;
            float value = float(wide);
            if (!std::isfinite(wide) || std::fabs(wide) > double(kFloatMax)) {
                finite_detail::ReportRefused(m_record, this->CStr());
                const float* declared = this->Default().template Get<float>();
                value = declared != nullptr ? *declared : 0.0f;
            }
            return data.Put(value);
        } else {
            return ReferenceAttribute<T>::ReadCompiled(stream, data, records);
        }
    }

    uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const override {
        CompiledDataReader reader(data, size);
        T value = *this->Member(object);
        if (!CompiledValue<T>::Apply(reader, records, value))
            return 0;
        Store(object, value);
        return reader.Consumed();
    }

    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }

private:
    static constexpr float kFloatMax = 3.402823466e38f;
    static constexpr float kNaN = __builtin_nanf("");

    void Store(void* object, const T& value) const {
        if (finite_detail::IsFinite(value))
            *this->Member(object) = value;
        else
            finite_detail::ReportRefused(m_record, this->CStr());
    }

    const char* m_record;
};

}  // namespace Yx
