#include "animation/rig_resource.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "animation/ragdoll.h"
#include "animation/resource_words.h"
#include "animation/rig.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/physkit/pk_ragdoll.h"
#include "resources/files/mem_file.h"

namespace Yx {

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kCodeRagdollTable = 0x76726167;  // "vrag"
constexpr uint32_t kCodeRig = 0x20726967;           // " rig"
constexpr uint32_t kCodeRagdoll = 0x70726167;       // "prag"
// Byte joint indices 254 and 255 mean "none".
constexpr uint32_t kMaxFileJoints = 254;

enum TableOffset : uint32_t {
    kPoolTable,
    kNameTable,
    kParentTable,
    kPairTable,
    kChannelTable,
    kBindPoseTable,
    kInverseBindTable,
    kTablesEnd,
    kOffsetCount,
};
// Bytes per entry of tables 1-6.
constexpr uint64_t kNameRecordBytes = 8;
constexpr uint64_t kParentBytes = 2;
constexpr uint64_t kPairBytes = 4;
constexpr uint64_t kBindPoseBytes = 48;
constexpr uint64_t kInverseBindBytes = 64;

RigRsManager& TheRigManager() {
    static RigRsManager manager;
    return manager;
}

// One error line naming the rig and the check; answers null.
Rig* Refuse(const char* name, const char* format, ...) YX_PRINTF_FORMAT(2, 3);
Rig* Refuse(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    rw::LogRefusal("Rig", name, format, args);
    va_end(args);
    return nullptr;
}

Rig* NewRig(uint32_t tag) {
    void* block = Memory::New(sizeof(Rig), tag);
    return block != nullptr ? new (block) Rig() : nullptr;
}

uint32_t Position(BinaryStream& stream) { return uint32_t(stream.GetFile().Tell()); }

bool Pad(BinaryStream& stream, uint32_t alignment) { return stream.PadToAlignment(alignment) >= 0; }

bool WriteNameRecords(BinaryStream& stream, const RigNameRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!rw::Write16(stream, records[i].nameOffset) || !rw::Write16(stream, records[i].value) ||
            !rw::Write32(stream, records[i].hash))
            return false;
    return true;
}

RigNameRecord LoadNameRecord(const uint8_t* at, bool swap) {
    return RigNameRecord{rw::Load16(at, swap), rw::Load16(at + 2, swap), rw::Load32(at + 4, swap)};
}

RsManager& RagdollManager() { return *Ragdoll::StaticRsDescriptor().manager; }

// The animation side of a mapper names only joints of the rig.
bool MapperFits(const PkSkeletonMapper* mapper, uint32_t joints) {
    if (mapper == nullptr)
        return true;
    if (mapper->AnimationBoneCount() < 0 || uint32_t(mapper->AnimationBoneCount()) > joints)
        return false;
    for (int i = 0; i < mapper->PairCount(); ++i)
        if (mapper->Pair(i).animationBone < 0 || uint32_t(mapper->Pair(i).animationBone) >= joints)
            return false;
    return true;
}

// The bytes of a data file from its position to its end: in place for a
// memory file, else read into copy.
const uint8_t* FileBytes(File& file, Array<uint8_t>& copy, uint64_t& size) {
    const int64_t position = file.Tell();
    const int64_t end = file.GetSize();
    size = end > position && position >= 0 ? uint64_t(end - position) : 0;
    if (auto* memory = dynamic_cast<MemFile*>(&file); memory != nullptr && memory->Data() != nullptr)
        return memory->Data() + position;
    if (size > kArrayMaxCount || !copy.TryResize(uint32_t(size)) ||
        file.ReadNow(copy.Data(), uint32_t(size)) != int64_t(size)) {
        size = 0;
        return nullptr;
    }
    return copy.Data();
}

}  // namespace

bool WriteRigFile(const Rig& rig, BinaryStream& header, BinaryStream& block, File& ragdoll) {
    const uint32_t joints = uint32_t(rig.JointCount());
    const uint32_t levels = rig.LevelCount();
    uint32_t offsets[kOffsetCount];
    offsets[kPoolTable] = Position(block);
    bool ok = rw::WriteBytes(block, rig.NamePool().Data(), rig.NamePool().Count()) && Pad(block, 16);
    offsets[kNameTable] = Position(block);
    for (int32_t j = 0; ok && j < int32_t(joints); ++j)
        ok = WriteNameRecords(block, &rig.JointRecord(j), 1);
    ok = ok && Pad(block, 16);
    offsets[kParentTable] = Position(block);
    for (int32_t j = 0; ok && j < int32_t(joints); ++j)
        ok = rw::Write16(block, uint16_t(rig.Parent(j)));
    ok = ok && Pad(block, 16);
    offsets[kPairTable] = Position(block);
    for (const RigPair& pair : rig.Pairs())
        ok = ok && rw::Write16(block, pair.first) && rw::Write16(block, pair.second);
    ok = ok && Pad(block, 16);
    offsets[kChannelTable] = Position(block);
    ok = ok && WriteNameRecords(block, rig.Channels().Data(), rig.ChannelCount()) && Pad(block, 128);
    offsets[kBindPoseTable] = Position(block);
    for (int32_t j = 0; ok && j < int32_t(joints); ++j)
        ok = rw::WriteWords(block, &rig.GetReferenceLocalTransform(j), 12);
    ok = ok && Pad(block, 128);
    offsets[kInverseBindTable] = Position(block);
    ok = ok && rw::WriteWords(block, rig.InverseBindMatrices(), size_t(joints) * 16);
    offsets[kTablesEnd] = Position(block);
    ok = ok && Pad(block, 128);

    uint8_t levelBytes[Rig::kMaxLevels] = {};
    for (uint32_t l = 0; l < levels && l < Rig::kMaxLevels; ++l)
        levelBytes[l] = uint8_t(rig.LevelJointCount(l));
    ok = ok && rw::Write32(header, kVersion) && rw::Write64(header, rig.Identifier()) &&
         rw::Write32(header, rig.NamePool().Count()) && rw::Write32(header, joints) && rw::Write32(header, rig.Pairs().Count()) &&
         rw::Write32(header, rig.ChannelCount()) && rw::Write32(header, levels) &&
         rw::WriteBytes(header, levelBytes, sizeof levelBytes);
    for (int i = 0; ok && i < 8; ++i)
        ok = (i % 4 == 3) ? rw::Write32(header, 0) : rw::WriteFloat(header, rig.Bounds()[i]);
    for (uint32_t i = 0; ok && i < kOffsetCount; ++i)
        ok = rw::Write32(header, offsets[i]);
    if (rig.HasRagdollJointTable()) {
        ok = ok && rw::Write32(header, kCodeRagdollTable) && rw::Write32(header, Position(block)) &&
             WriteRigRecordBlock(block, rig.RagdollJointTableWord(), rig.RagdollJointTable());
    } else {
        ok = ok && rw::Write32(header, 0);
    }
    ok = ok && rw::Write32(header, kCodeRig);
    if (rig.GetRagdollSetup() == nullptr)
        return ok && rw::Write32(header, 0);
    if (!ok || !rw::Write32(header, kCodeRagdoll))
        return false;
    const int64_t before = ragdoll.GetSize();
    RagdollManager().WriteMunged(const_cast<Ragdoll*>(rig.GetRagdollSetup()), Ragdoll::StaticRsDescriptor(), ragdoll);
    return ragdoll.GetSize() > before;
}

Rig* ReadRigFile(BinaryStream& header, const uint8_t* block, uint64_t blockSize, File* ragdoll, const char* name) {
    const bool swap = header.Swaps();
    uint32_t version = 0;
    if (!rw::Read32(header, version))
        return Refuse(name, "the header ends before its version");
    if (version > kVersion)
        return Refuse(name, "version %u", version);
    uint64_t identifier = 0;
    uint32_t poolBytes = 0, joints = 0, pairCount = 0, channelCount = 0, levelCount = 0;
    uint8_t levels[Rig::kMaxLevels];
    uint32_t boundWords[8];
    uint32_t offsets[kOffsetCount];
    bool read = rw::Read64(header, identifier) && rw::Read32(header, poolBytes) && rw::Read32(header, joints) &&
                rw::Read32(header, pairCount) && rw::Read32(header, channelCount) && rw::Read32(header, levelCount) &&
                rw::ReadBytes(header, levels, sizeof levels);
    for (uint32_t& word : boundWords)
        read = read && rw::Read32(header, word);
    for (uint32_t& offset : offsets)
        read = read && rw::Read32(header, offset);
    if (!read)
        return Refuse(name, "the header ends early");
    if (uint64_t(joints) * kInverseBindBytes + offsets[kInverseBindTable] != offsets[kTablesEnd])
        return Refuse(name, "%u joints do not end the tables at offset %u", joints, offsets[kTablesEnd]);
    if (joints == 0 || joints > kMaxFileJoints)
        return Refuse(name, "%u joints (1 to %u)", joints, kMaxFileJoints);
    if (levelCount == 0 || levelCount > Rig::kMaxLevels)
        return Refuse(name, "%u levels of detail (1 to %u)", levelCount, Rig::kMaxLevels);
    if (levels[0] != joints)
        return Refuse(name, "level 0 animates %u of %u joints", levels[0], joints);
    for (uint32_t l = 1; l < levelCount; ++l)
        if (levels[l] == 0 || levels[l] > levels[l - 1])
            return Refuse(name, "level %u animates %u joints after %u", l, levels[l], levels[l - 1]);
    const uint64_t tableBytes[kTablesEnd] = {
        poolBytes,
        uint64_t(joints) * kNameRecordBytes,
        uint64_t(joints) * kParentBytes,
        uint64_t(pairCount) * kPairBytes,
        uint64_t(channelCount) * kNameRecordBytes,
        uint64_t(joints) * kBindPoseBytes,
        uint64_t(joints) * kInverseBindBytes,
    };
    for (uint32_t t = 0; t < kTablesEnd; ++t)
        if (uint64_t(offsets[t]) + tableBytes[t] > offsets[t + 1])
            return Refuse(name, "table %u at offset %u overlaps the next at %u", t, offsets[t], offsets[t + 1]);
    if (offsets[kTablesEnd] > blockSize)
        return Refuse(name, "the tables end at %u, past the %llu bytes of the data block", offsets[kTablesEnd],
                      static_cast<unsigned long long>(blockSize));
    if (pairCount > kArrayMaxCount || channelCount > kArrayMaxCount)
        return Refuse(name, "%u pairs and %u channels", pairCount, channelCount);

    Array<char> pool(kMEMTAG_AnimData);
    Array<RigNameRecord> records(kMEMTAG_AnimData);
    Array<Name> names(kMEMTAG_AnimData);
    Array<int16_t> parents(kMEMTAG_AnimData);
    Array<JointTransform> reference(kMEMTAG_AnimData);
    Array<Matrix44> inverseBind(kMEMTAG_AnimData);
    Array<RigPair> pairs(kMEMTAG_AnimData);
    Array<RigNameRecord> channels(kMEMTAG_AnimData);
    if (!pool.TryResize(poolBytes) || !records.TryResize(joints) || !names.TryResize(joints) ||
        !parents.TryResize(joints) || !reference.TryResize(joints) || !inverseBind.TryResize(joints) ||
        !pairs.TryResize(pairCount) || !channels.TryResize(channelCount))
        return Refuse(name, "out of memory for %u joints", joints);
    if (poolBytes > 0)
        std::memcpy(pool.Data(), block + offsets[kPoolTable], poolBytes);
    for (uint32_t j = 0; j < joints; ++j) {
        records[j] = LoadNameRecord(block + offsets[kNameTable] + j * kNameRecordBytes, swap);
        const uint32_t offset = records[j].nameOffset;
        if (offset >= poolBytes || std::memchr(pool.Data() + offset, 0, poolBytes - offset) == nullptr)
            return Refuse(name, "the name of joint %u at %u has no end inside the %u-byte pool", j, offset, poolBytes);
        names[j] = Name::Intern(pool.Data() + offset);
        parents[j] = int16_t(rw::Load16(block + offsets[kParentTable] + j * kParentBytes, swap));
        if (parents[j] < -1 || parents[j] >= int32_t(j))
            return Refuse(name, "joint %u has the parent %d", j, parents[j]);
        rw::LoadWords(&reference[j], block + offsets[kBindPoseTable] + j * kBindPoseBytes, 12, swap);
        rw::LoadWords(&inverseBind[j], block + offsets[kInverseBindTable] + j * kInverseBindBytes, 16, swap);
    }
    for (uint32_t p = 0; p < pairCount; ++p) {
        const uint8_t* at = block + offsets[kPairTable] + p * kPairBytes;
        pairs[p] = RigPair{rw::Load16(at, swap), rw::Load16(at + 2, swap)};
    }
    for (uint32_t c = 0; c < channelCount; ++c)
        channels[c] = LoadNameRecord(block + offsets[kChannelTable] + c * kNameRecordBytes, swap);

    uint32_t code = 0;
    uint32_t tableWord = 0;
    bool hasTable = false;
    Array<RigRecord> table(kMEMTAG_AnimData);
    if (!rw::Read32(header, code))
        return Refuse(name, "the header ends before the rig code");
    if (code == kCodeRagdollTable) {
        uint32_t position = 0;
        if (!rw::Read32(header, position))
            return Refuse(name, "the header ends inside the ragdoll table entry");
        if (position > blockSize)
            return Refuse(name, "the ragdoll table at %u lies past the data block", position);
        MemFile tableFile(const_cast<uint8_t*>(block), size_t(blockSize), false, false);
        tableFile.Seek(position, File::kSeekBegin);
        BinaryStream tableStream(tableFile, swap);
        if (!ReadRigRecordBlock(tableStream, tableWord, table))
            return nullptr;  // the block reader said why
        hasTable = true;
    } else if (code != 0) {
        return Refuse(name, "0x%08X where the ragdoll table entry or 0 belongs", code);
    }
    if (!rw::Read32(header, code))
        return Refuse(name, "the header ends before the rig code");
    if (code != kCodeRig)
        return Refuse(name, "0x%08X where the rig code belongs", code);

    Ragdoll* setup = nullptr;
    if (rw::Read32(header, code) && code != 0) {
        if (code != kCodeRagdoll)
            return Refuse(name, "0x%08X where the ragdoll code or 0 belongs", code);
        if (ragdoll == nullptr || ragdoll->GetSize() - ragdoll->Tell() <= 0)
            return Refuse(name, "the ragdoll setup has no data block");
        RsCacheHelper helper;
        setup = static_cast<Ragdoll*>(
            RagdollManager().ConstructFromData(helper, Ragdoll::StaticRsDescriptor(), nullptr, nullptr, ragdoll, nullptr));
        if (setup == nullptr)
            return Refuse(name, "the ragdoll setup was refused");
        if (!MapperFits(setup->m_pBindposeToRagdoll, joints) || !MapperFits(setup->m_pRagdollToBindpose, joints)) {
            Ragdoll::DestroyRecord(setup);
            return Refuse(name, "the ragdoll setup maps bones past the %u joints", joints);
        }
    }

    Rig* rig = NewRig(kMEMTAG_AnimRuntime);
    if (rig == nullptr) {
        Ragdoll::DestroyRecord(setup);
        return Refuse(name, "out of memory");
    }
    rig->SetIdentifier(identifier);
    rig->AdoptFileTables(static_cast<Array<char>&&>(pool), static_cast<Array<RigNameRecord>&&>(records),
                         static_cast<Array<Name>&&>(names), static_cast<Array<int16_t>&&>(parents),
                         static_cast<Array<JointTransform>&&>(reference), static_cast<Array<Matrix44>&&>(inverseBind));
    rig->SetLevelJointCounts(levels, levelCount);
    rig->Pairs() = static_cast<Array<RigPair>&&>(pairs);
    rig->Channels() = static_cast<Array<RigNameRecord>&&>(channels);
    float bounds[8];
    std::memcpy(bounds, boundWords, sizeof bounds);
    rig->SetBounds(bounds);
    if (hasTable)
        rig->SetRagdollJointTable(tableWord, table);
    rig->SetRagdollSetup(setup);
    return rig;
}

void DestroyRigObject(Rig* rig) {
    if (rig == nullptr)
        return;
    rig->~Rig();
    Memory::Free(rig);
}

void SetRigBlockSizes(RsHashRecord& hash, uint32_t blockBytes, uint32_t ragdollBytes) {
    std::memset(hash.bytes, 0, sizeof hash.bytes);
    for (int i = 0; i < 4; ++i) {
        hash.bytes[i] = uint8_t(blockBytes >> (8 * i));
        hash.bytes[4 + i] = uint8_t(ragdollBytes >> (8 * i));
    }
}

bool GetRigBlockSizes(const RsHashRecord* hash, uint64_t unpackedSize, uint32_t& blockBytes, uint32_t& ragdollBytes) {
    blockBytes = ragdollBytes = 0;
    if (hash == nullptr)
        return false;
    for (int i = 0; i < 4; ++i) {
        blockBytes |= uint32_t(hash->bytes[i]) << (8 * i);
        ragdollBytes |= uint32_t(hash->bytes[4 + i]) << (8 * i);
    }
    return uint64_t(blockBytes) + ragdollBytes == unpackedSize && blockBytes > 0;
}

void* RigRsManager::CreateObject(const Rs_Descriptor&) { return NewRig(kMEMTAG_TitleMisc); }

void RigRsManager::DestroyObject(const Rs_Descriptor&, void* instance) { DestroyRigObject(static_cast<Rig*>(instance)); }

void* RigRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                                      File* extra, File* data, RsFile* file) {
    Array<File*> files;
    if (data != nullptr)
        files.PushBack(data);
    return ConstructFromFiles(helper, descriptor, hash, extra, files, file);
}

void* RigRsManager::ConstructFromFiles(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                       const RsHashRecord* hash, File* extra, const Array<File*>& data, RsFile* file) {
    const char* name = rw::EntryName(helper, descriptor, file);
    if (extra == nullptr || extra->GetSize() <= extra->Tell() || data.IsEmpty() || data[0] == nullptr)
        return Refuse(name, "no header or no data block");
    Array<uint8_t> copy(kMEMTAG_RsrcSystem);
    uint64_t size = 0;
    const uint8_t* bytes = FileBytes(*data[0], copy, size);
    if (bytes == nullptr)
        return Refuse(name, "the data block cannot be read");
    File* ragdoll = data.Count() > 1 ? data[1] : nullptr;
    uint32_t blockBytes = 0;
    uint32_t ragdollBytes = 0;
    const bool split = ragdoll == nullptr && GetRigBlockSizes(hash, size, blockBytes, ragdollBytes);
    const uint64_t blockSize = split ? blockBytes : size;
    MemFile ragdollPart(split && ragdollBytes > 0 ? const_cast<uint8_t*>(bytes) + blockBytes : nullptr,
                        split ? ragdollBytes : 0, false, false);
    if (split && ragdollBytes > 0)
        ragdoll = &ragdollPart;
    BinaryStream header(*extra, false);
    return ReadRigFile(header, bytes, blockSize, ragdoll, name);
}

void RigRsManager::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    MemFile header;
    MemFile ragdoll;
    BinaryStream headerStream(header, false);
    BinaryStream block(out, false);
    if (instance == nullptr || !WriteRigFile(*static_cast<const Rig*>(instance), headerStream, block, ragdoll))
        Trace::Printf(TT_Anim, TL_Error, "%s: the rig cannot be written", descriptor.name);
}

void RigRsManager::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper&, File& extra,
                                    File& data, RsHashRecord& hash) {
    MemFile block;
    MemFile ragdoll;
    BinaryStream headerStream(extra, false);
    BinaryStream blockStream(block, false);
    if (instance == nullptr || !WriteRigFile(*static_cast<const Rig*>(instance), headerStream, blockStream, ragdoll)) {
        Trace::Printf(TT_Anim, TL_Error, "%s: the rig cannot be written", descriptor.name);
        return;
    }
    data.WriteNow(block.Data(), uint32_t(block.GetSize()));
    if (ragdoll.GetSize() > 0)
        data.WriteNow(ragdoll.Data(), uint32_t(ragdoll.GetSize()));
    SetRigBlockSizes(hash, uint32_t(block.GetSize()), uint32_t(ragdoll.GetSize()));
}

void RigRsManager::FillBuffers(uint32_t, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) {
    uint32_t blockBytes = 0;
    uint32_t ragdollBytes = 0;
    const bool split = GetRigBlockSizes(hash, unpackedSize, blockBytes, ragdollBytes) && ragdollBytes > 0;
    const uint64_t sizes[2] = {split ? blockBytes : unpackedSize, split ? ragdollBytes : 0};
    // Blocks keep 16 bytes past their size.
    if (rw::AddBuffer(out, sizes[0], 16, kMEMTAG_AnimRuntime) && sizes[1] > 0)
        rw::AddBuffer(out, sizes[1], 16, kMEMTAG_AnimRuntime);
}

void RigRsManager::ReleaseBuffers(Array<RsBuffer>& buffers) { rw::FreeBuffers(buffers); }

uint64_t RigRsManager::GetSize(const void* instance) {
    return instance != nullptr ? static_cast<const Rig*>(instance)->MemorySize() : 0;
}

Rs_Descriptor& RigRsDescriptor() {
    // The manager supplies the read buffers, and a rig is unloaded once no
    // reference remains.
    static Rs_Descriptor descriptor{
        "Rig", "Rig",         "Rig Resource", 0, kRsCategoryWorld, kRsFlagManagerBuffers | kRsFlagUnloadUnreferenced,
        3,     kRsKindBinary, &TheRigManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

Rs_Descriptor& Rig::StaticRsDescriptor() { return RigRsDescriptor(); }

[[maybe_unused]] static const Rs_Descriptor& s_rigDescriptor = RigRsDescriptor();

}  // namespace Yx
