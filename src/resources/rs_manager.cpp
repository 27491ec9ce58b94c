/*
 * Supplies the default behaviour of a resource type's manager and the text-record form of munged
 * data. The base hooks do nothing or answer null, so a type overrides just what it needs. For text
 * records, writing runs the descriptor's writer into a text stream and frames the result with a
 * length word, a format number and a terminator. Loading takes that frame apart in the same order
 * and hands the remaining text to the descriptor's reader, so both sides must change together.
 */
#include "resources/rs_manager.h"

#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {
constexpr uint32_t kMungedFormat = 1;
}

// The unload may leave the row with an instance or set one up again, so the row's word is looked
// at before anything is requested. A non-zero word with its low bit clear counts as an instance
// and ends the call; otherwise a request at blocking priority follows, and its result decides the
// answer.
bool RsManager::Reload(Rs_Descriptor& descriptor, uint32_t row) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return false;
    manager->UnloadInstance(row, descriptor, manager->LockCount(row) != 0, false, false);
    const uintptr_t word = manager->InstanceWord(row);
    if (word != 0 && (word & 1u) == 0)
        return true;
    return manager->RequestInstance(row, descriptor, kRsPriorityBlocking, false, true, false) != nullptr;
}

void* RsManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File*, RsFile*) {
    return nullptr;
}

void* RsManager::ConstructFromFiles(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                                    File* extra, const Array<File*>& data, RsFile* file) {
    return ConstructFromData(helper, descriptor, hash, extra, data.IsEmpty() ? nullptr : data[0], file);
}

void RsManager::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper&, File&, File& data,
                                 RsHashRecord&) {
    WriteMunged(instance, descriptor, data);
}

// A manager that leaves the buffer list empty has nothing to give back, so a type overriding
// FillBuffers needs a matching ReleaseBuffers.
void RsManager::FillBuffers(uint32_t, const RsHashRecord*, uint64_t, Array<RsBuffer>&) {}
void RsManager::ReleaseBuffers(Array<RsBuffer>&) {}
uint64_t RsManager::GetSize(const void*) { return 0; }
void* RsManager::CreatePlaceholder(uint32_t, const Rs_Descriptor&) { return nullptr; }
uint8_t RsManager::OnQueue(uint32_t, const Rs_Descriptor&, uint64_t, const RsHashRecord*) { return kRsNoHoldGroup; }
void RsManager::OnCancel(uint32_t, const Rs_Descriptor&, uint64_t, const RsHashRecord*) {}
void RsManager::OnReadDone(uint32_t, const Rs_Descriptor&, uint64_t, const RsHashRecord*) {}
void RsManager::OnWait(uint32_t, const Rs_Descriptor&) {}

void* Rs_ObjectManagerBase::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                              const RsHashRecord*, File*, File* data, RsFile* file) {
    if (data == nullptr || descriptor.reader == nullptr)
        return nullptr;
    uint8_t word[4];
    if (data->ReadNow(word, sizeof word) != int64_t(sizeof word))
        return nullptr;
    // Put together low byte first, as WriteMungedText stores it, whatever the processor's byte
    // order.
    const uint32_t length =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    // Counted from after the length word: a 17-byte file leaves 13. The length is checked against
    // this before the text array is sized, so a damaged word cannot ask for up to 4 GB.
    const int64_t left = data->GetSize() - data->Tell();
    if (length == 0 || int64_t(length) > left) {
        Trace::Printf(TT_Resource, TL_Error, "%s: munged text of %u bytes, the file holds %lld", descriptor.name,
                      length, static_cast<long long>(left));
        return nullptr;
    }
    Array<char> text(kMEMTAG_RsrcSystem);
    text.Resize(length);
    if (data->ReadNow(text.Data(), length) != int64_t(length))
        return nullptr;
    // The text ends at its terminator, or at the length word's end when it
    // has none: never a byte past what was read.
    TextInputDataStream stream(text.Data(), strnlen(text.Data(), length));
    // Reports, the readers' checks among them, name the entry (a pack that
    // dropped its entry names answers its own name).
    const char* entry =
        file != nullptr && helper.row >= file->FirstRow() ? file->GetName(helper.row - file->FirstRow()) : nullptr;
    stream.SetSourceName(entry != nullptr ? entry : descriptor.name);
    uint64_t format = 0;
    // Takes the format number off the stream, leaving the reader at the record itself. Text that
    // doesn't begin with a number fails to load.
    if (!stream.ReadUnsigned(format, UINT32_MAX))
        return nullptr;
    // Stays null for types whose reader makes the object; the reader gets the address and stores
    // its own object there.
    void* holder = nullptr;
    if (!descriptor.Has(kRsFlagReaderCreates))
        holder = CreateObject(descriptor);
    // A failed reader may leave a half-filled object, its own or the one made above. Either is
    // destroyed here, since the caller sees only null.
    if (!descriptor.reader(&holder, stream)) {
        if (holder != nullptr)
            DestroyObject(descriptor, holder);
        return nullptr;
    }
    return holder;
}

// Without a writer nothing is written, not even a length word.
void Rs_ObjectManagerBase::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    if (descriptor.writer == nullptr)
        return;
    TextOutputDataStream stream(kMEMTAG_RsrcSystem);
    descriptor.writer(instance, stream);
    WriteMungedText(stream.Text().CStr(), stream.Text().Length(), out);
}

void Rs_ObjectManagerBase::WriteMungedText(const char* text, uint32_t length, File& out) {
    // The format number goes first, on a line of its own: values at the top
    // of text data carry no separator of their own.
    char format[16];
    const int formatLength = std::snprintf(format, sizeof format, "%u\n", kMungedFormat);
    // Counts the format line, the text and the terminator, but not the word itself. Ten bytes of
    // text give 2 + 10 + 1 = 13, and 17 bytes in the file.
    const uint32_t total = uint32_t(formatLength) + length + 1;
    const uint8_t word[4] = {uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24)};
    const char terminator = 0;
    out.WriteNow(word, sizeof word);
    out.WriteNow(format, uint32_t(formatLength));
    out.WriteNow(text, length);
    out.WriteNow(&terminator, 1);
}

}  // namespace Yx
