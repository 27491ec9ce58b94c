/*
 * Pins the byte layout that SaveContainer::Write produces and checks that Read undoes it and
 * refuses damaged input. WriteContainer turns a payload into file bytes and ReadContainer turns
 * them back, while WordAt and PutWord inspect or patch single little-endian header words.
 * Compressed builds the expected zlib data without going through the container, so a mistake
 * shared by Write and Read still shows. A compressed file is a 16-byte header followed by
 * scrambled zlib data; an empty or plain one has a 12-byte header.
 */
#include "profile/save_container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"

namespace Yx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMagic = SaveContainer::Magic("GSxY");
constexpr uint32_t kVersion = 12;
constexpr uint32_t kKey = SaveContainer::kScrambleWord;

// The payload's size is passed along with its pointer, so the length does not depend on finding a
// terminator. A failed write is recorded here but does not stop the calling test.
Bytes WriteContainer(const std::string& payload, uint32_t magic = kMagic, uint32_t version = kVersion) {
    ArrayWriter writer;
    EXPECT_TRUE(SaveContainer::Write(writer, magic, version, String(payload.c_str(), int(payload.size()))));
    return Bytes(writer.Bytes().begin(), writer.Bytes().end());
}

// Reads from a heap block of exactly the input's size, so a read past its
// end is caught.
SaveStatus ReadContainer(const Bytes& file, std::string& payload, uint32_t magic = kMagic,
                         uint32_t version = kVersion) {
    // An empty input gets a one-byte block but is still announced with size 0. The copy is skipped
    // for it, because data() of an empty vector may be null and memcpy must not be given null.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
    if (!file.empty())
        std::memcpy(exact.get(), file.data(), file.size());
    MemReader reader(exact.get(), file.size());
    // The output starts non-empty, so a failing read that forgets to clear it is caught by the
    // tests that expect an empty payload.
    String text("stale");
    const SaveStatus status = SaveContainer::Read(reader, magic, version, text);
    payload.assign(text.CStr(), text.Length());
    return status;
}

uint32_t WordAt(const Bytes& bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

void PutWord(Bytes& bytes, size_t offset, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(word >> (8 * i));
}

// On entry length is the room in the buffer, on return the bytes used, hence the second resize.
// The layout tests compare this output byte for byte, so the level given here has to produce the
// same stream as the container's own compression.
Bytes Compressed(const std::string& payload) {
    uLongf length = compressBound(uLong(payload.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size()), 2),
              Z_OK);
    out.resize(length);
    return out;
}

// Deterministic filler: the same seed and length give the same text, with x wrapping modulo 2^32.
// Letters run from a to g, and the repeated assignment text makes it compress well. A round may
// overshoot the length, so the final resize trims it exactly.
std::string TextOf(uint32_t seed, size_t length) {
    std::string text;
    uint32_t x = seed;
    while (text.size() < length) {
        x = x * 1664525u + 1013904223u;
        text += char('a' + (x >> 24) % 7);
        if ((x >> 20) % 5 == 0)
            text += " = value;\n";
    }
    text.resize(length);
    return text;
}

TEST(SaveContainer, GoldenLayoutOfA4000BytePayload) {
    const std::string payload = TextOf(1, 4000);
    const Bytes file = WriteContainer(payload);
    const Bytes zlibBytes = Compressed(payload);
    ASSERT_EQ(file.size(), 16 + zlibBytes.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "GSxY");
    // Bit 31 marks the compressed layout and the low bits carry the version: 12 becomes
    // 0x8000000C. The two lengths after it are XORed with the scramble word.
    EXPECT_EQ(WordAt(file, 4), 0x8000000Cu);
    EXPECT_EQ(WordAt(file, 8), 4000u ^ kKey);
    EXPECT_EQ(WordAt(file, 12), uint32_t(zlibBytes.size()) ^ kKey);
    for (size_t i = 0; i < zlibBytes.size(); ++i)
        ASSERT_EQ(file[16 + i], uint8_t(zlibBytes[i] ^ uint8_t(kKey >> (8 * (i % 4))))) << "byte " << i;
    std::string read;
    EXPECT_EQ(ReadContainer(file, read), kSAVE_Ok);
    EXPECT_EQ(read, payload);
}

TEST(SaveContainer, ScrambleTailsOfOneToThreeBytes) {
    // Which compressed size a seed gives is not known ahead, so seeds are tried until sizes with
    // remainders 1, 2 and 3 modulo 4 have turned up. The check after the loop fails the test if
    // one was not found.
    bool seen[4] = {};
    for (uint32_t seed = 1; seed < 200 && !(seen[1] && seen[2] && seen[3]); ++seed) {
        const std::string payload = TextOf(seed, 100 + seed);
        const Bytes zlibBytes = Compressed(payload);
        const size_t tail = zlibBytes.size() % 4;
        if (tail == 0 || seen[tail])
            continue;
        seen[tail] = true;
        const Bytes file = WriteContainer(payload);
        ASSERT_EQ(file.size(), 16 + zlibBytes.size());
        // The last bytes take the scramble word's low bytes, lowest first.
        for (size_t k = 0; k < tail; ++k) {
            const size_t i = zlibBytes.size() - tail + k;
            // The bytes before the tail are a multiple of four, so shifting by k gives the same
            // key byte as shifting by i % 4 in the layout test above.
            EXPECT_EQ(file[16 + i], uint8_t(zlibBytes[i] ^ uint8_t(kKey >> (8 * k)))) << "tail " << tail;
        }
        std::string read;
        EXPECT_EQ(ReadContainer(file, read), kSAVE_Ok);
        EXPECT_EQ(read, payload);
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]);
}

TEST(SaveContainer, EmptyPayloadIsTwelveBytesAndReadsBackEmpty) {
    const Bytes file = WriteContainer("");
    ASSERT_EQ(file.size(), 12u);
    // An empty payload's length is stored as a bare 0, not scrambled, and no compressed length
    // follows.
    EXPECT_EQ(WordAt(file, 8), 0u);
    std::string read = "x";
    EXPECT_EQ(ReadContainer(file, read), kSAVE_Ok);
    EXPECT_EQ(read, "");
}

// Without bit 31 in the version word, the third word is an unscrambled length that counts the
// terminator: "hello" is stored as 6 bytes and read back as 5 characters.
TEST(SaveContainer, PlainLayoutIsRead) {
    Bytes file(12);
    PutWord(file, 0, kMagic);
    PutWord(file, 4, kVersion);
    PutWord(file, 8, 0);
    std::string read = "x";
    EXPECT_EQ(ReadContainer(file, read), kSAVE_Ok);
    EXPECT_EQ(read, "");

    PutWord(file, 8, 6);
    for (char c : std::string("hello", 6))
        file.push_back(uint8_t(c));
    EXPECT_EQ(ReadContainer(file, read), kSAVE_Ok);
    EXPECT_EQ(read, "hello");
}

TEST(SaveContainer, DamagedFilesFailWithoutHarm) {
    const std::string payload = TextOf(7, 300);
    const Bytes good = WriteContainer(payload);
    const uint32_t compressedLength = uint32_t(good.size() - 16);
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    // Copies the good file and replaces one header word, so a case differs from a readable file in
    // that word alone.
    auto with = [&](const char* what, size_t offset, uint32_t word) {
        Bytes file = good;
        PutWord(file, offset, word);
        cases.push_back({what, file});
    };
    with("wrong magic", 0, SaveContainer::Magic("PCxY"));
    with("unknown version", 4, 0x80000000u | 13);
    with("version without bit 31 of another number", 4, 11);
    with("payload length 0 (the scramble word)", 8, kKey);
    // Deflate cannot expand data more than about 1032 to 1, so a larger claim can be refused
    // before memory is reserved. With 200 compressed bytes the first refused length is 206401.
    with("payload length beyond 1032 times the compressed length", 8, (1032 * compressedLength + 1) ^ kKey);
    with("payload length beyond the cap", 8, 0x7FFFFFFF ^ kKey);
    with("payload length one too long", 8, uint32_t(payload.size() + 1) ^ kKey);
    with("payload length one too short", 8, uint32_t(payload.size() - 1) ^ kKey);
    with("compressed length beyond the file", 12, (compressedLength + 1) ^ kKey);
    with("compressed length of 4 GiB", 12, 0xFFFFFFFF ^ kKey);
    with("compressed length 0 with a payload", 12, 0 ^ kKey);
    with("compressed length cut short", 12, (compressedLength - 3) ^ kKey);
    {
        Bytes file = good;
        // XOR scrambling keeps bit positions, so flipping these bits flips the same bits in the
        // zlib stream after unscrambling.
        file[16 + compressedLength / 2] ^= 0x5A;
        cases.push_back({"data that does not inflate", file});
    }
    {
        Bytes file = good;
        PutWord(file, 8, 0);  // raw 0 but data follows
        cases.push_back({"raw zero length followed by data", file});
    }
    {
        Bytes file(12);
        PutWord(file, 0, kMagic);
        PutWord(file, 4, kVersion);
        PutWord(file, 8, 1000);  // plain text longer than the file
        cases.push_back({"plain length beyond the file", file});
    }
    // Tries the lengths 0 to 20 one by one, which covers cuts inside the header, then goes on in
    // steps of 37: 57, 94 and so on, stopping short of the whole file.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 20 ? 1 : 37))
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + cut)});

    for (const Case& c : cases) {
        std::string read;
        EXPECT_EQ(ReadContainer(c.file, read), kSAVE_Incompatible) << c.what << " (" << c.file.size() << " bytes)";
        EXPECT_EQ(read, "") << c.what;
    }
}

// Accepts the first `room` bytes, then refuses.
class ShortStream : public Stream {
public:
    explicit ShortStream(uint32_t room) : Stream(true), m_room(room) {}
    bool Serialize(void*, uint32_t size) override {
        // A refused write leaves the room unchanged, so a smaller write after it can still
        // succeed. Write therefore has to report the refusal itself and not rely on later writes
        // failing too.
        if (size > m_room)
            return false;
        m_room -= size;
        return true;
    }
    uint64_t BytesLeft() const override { return m_room; }

private:
    uint32_t m_room;
};

TEST(SaveContainer, ShortWritesFail) {
    const String payload("some options text");
    // Measures the complete size first. Any smaller room has to fail and exactly this room has to
    // succeed, which shows that the loop's limit is right.
    const uint32_t full = uint32_t(WriteContainer(payload.CStr()).size());
    for (uint32_t room = 0; room < full; ++room) {
        ShortStream stream(room);
        EXPECT_FALSE(SaveContainer::Write(stream, kMagic, kVersion, payload)) << room;
    }
    ShortStream whole(full);
    EXPECT_TRUE(SaveContainer::Write(whole, kMagic, kVersion, payload));
    // Repeats the check for the 12-byte file of an empty payload, which takes a different path
    // through the writer.
    for (uint32_t room = 0; room < 12; ++room) {
        ShortStream stream(room);
        EXPECT_FALSE(SaveContainer::Write(stream, kMagic, kVersion, String())) << room;
    }
}

}  // namespace
}  // namespace Yx
