/*
 * Keeps the attributes' shared bookkeeping: both constructors enter the new object in one list,
 * guarded by the reflection lock, and that list owns it from then on. The setters return the
 * attribute so that declarations can be chained, and check a declared value's type without
 * rejecting it. The text and compiled-data operations here are fallbacks that report an error and
 * fail, for classes that do not override them.
 */
#include "object/reflection/attribute.h"

#include "core/array.h"
#include "core/assert.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/type_registry.h"
#include "platform/os/os_sync.h"

namespace Yx {

// The list of every attribute built. Made with the first attribute; its exit
// routine deletes them all (attribute lists only point to them) and frees
// the list.
struct AttributeRegistry {
    Array<Attribute*> all{kMEMTAG_Attribute};

    ~AttributeRegistry() {
        // The attribute destructor leaves the list alone, so the array stays unchanged while it is
        // walked.
        for (Attribute* attribute : all)
            delete attribute;
        all.Clear();
    }

    static AttributeRegistry& Instance() {
        static AttributeRegistry registry;
        return registry;
    }
};

Attribute::Attribute(const char* name, bool flag)
    : m_name(Name::Intern(name)), m_flags(kATTR_DefaultFlags | (flag ? uint32_t(kATTR_Extra) : 0u)) {
    AddToRegistry();
}

Attribute::Attribute(const Attribute& other)
    : m_name(other.m_name),
      m_flags(other.m_flags),
      m_layout(other.m_layout),
      m_description(other.m_description),
      m_hint(other.m_hint),
      m_default(other.m_default),
      m_minimum(other.m_minimum),
      m_maximum(other.m_maximum) {
    // A copy is a separate object to delete, so it needs its own entry; a defaulted copy
    // constructor would leave it out.
    AddToRegistry();
}

Attribute::~Attribute() = default;

// Runs before the derived part is constructed, so it stores the pointer and calls nothing virtual.
void Attribute::AddToRegistry() {
    OsLock hold(ReflectionLock());
    AttributeRegistry::Instance().all.PushBack(this);
}

uint32_t Attribute::RegistryCount() {
    OsLock hold(ReflectionLock());
    return AttributeRegistry::Instance().all.Count();
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null,
// which CloneAs tests for.
void* Attribute::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Attribute); }

void Attribute::operator delete(void* block) noexcept { Memory::Free(block); }

Attribute& Attribute::SetDescription(const char* text) {
    m_description.Assign(text);
    return *this;
}

Attribute& Attribute::AppendDescription(const char* text) {
    m_hint.Append(text);
    return *this;
}

// A declared value of another type would never compare equal and would be
// refused by SetAny: report it where it is declared.
static const Any& CheckedValue(const Attribute& attribute, const Any& value, const char* which) {
    // Emptiness is tested first because TypeInfo() is null then. A mismatch is only reported: the
    // value is still returned and stored.
    if (!value.IsEmpty() && *value.TypeInfo() != attribute.ValueType())
        Trace::Printf(TT_Object, TL_Error, "Attribute '%s': %s value is not of the attribute's type", attribute.CStr(),
                      which);
    return value;
}

Attribute& Attribute::SetDefault(const Any& value) {
    m_default = CheckedValue(*this, value, "default");
    return *this;
}

Attribute& Attribute::SetMinimum(const Any& value) {
    m_minimum = CheckedValue(*this, value, "minimum");
    return *this;
}

Attribute& Attribute::SetMaximum(const Any& value) {
    m_maximum = CheckedValue(*this, value, "maximum");
    return *this;
}

void Attribute::SetLayout(size_t offset, size_t size) {
    const bool fits = offset <= kMaxOffset && size <= kMaxSize;
    YX_ASSERT_MSG(fits, "attribute member does not fit the layout word");
    if (!fits) {
        Trace::Printf(TT_Object, TL_Error, "Attribute '%s': offset %zu or size %zu out of range", CStr(), offset, size);
    }
    // Offset 8 and size 4 pack to 8 | (4 << 18) = 0x100008; Offset() masks the 8 back out and
    // Size() shifts down to 4.
    m_layout = uint32_t(offset & kMaxOffset) | (uint32_t(size & kMaxSize) << kOffsetBits);
}

// Always false, so a fallback can report and fail in one return statement.
bool Attribute::ReportUnsupported(const char* operation) const {
    Trace::Printf(TT_Object, TL_Error, "Attribute '%s': %s is not supported", CStr(), operation);
    return false;
}

bool Attribute::WriteAnyText(TextOutputDataStream&, const Any&) const { return ReportUnsupported("text output"); }

bool Attribute::WriteText(TextOutputDataStream&, const void*) const { return ReportUnsupported("text output"); }

bool Attribute::ReadAnyText(TextInputDataStream&, Any&) const { return ReportUnsupported("text input"); }

bool Attribute::ReadText(TextInputDataStream&, void*) const { return ReportUnsupported("text input"); }

bool Attribute::ReadCompiled(TextInputDataStream&, CompiledAttributeData&, Array<Any>&) const {
    return ReportUnsupported("compiling");
}

uint32_t Attribute::ApplyCompiled(void*, const uint8_t*, uint32_t, const Array<Any>&) const {
    ReportUnsupported("applying compiled data");
    // Zero bytes consumed is how this operation signals failure, in place of false.
    return 0;
}

}  // namespace Yx
