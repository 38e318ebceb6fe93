// The stream base, the file streams, the memory stream and the decorator.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <limits>

#include "support/io_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_io.h"
#include "support/expect_throw.h"

using namespace tarnex;
using tarnex_test::Pattern;

namespace {

// Gives each test a temporary folder through the base class; Path builds names inside it.
class IoTest : public tarnex_test::TempDirTest {};

// Copies the first size bytes of the stream's own buffer without moving its position. The size
// must not exceed GetSize, since Memory is a plain pointer with no bounds of its own.
std::vector<uint8_t> MemoryBytes(const TVeskMemoryStream& m, int64_t size) {
    return std::vector<uint8_t>(m.Memory(), m.Memory() + size);
}

}  // namespace

TEST_F(IoTest, TypedValuesAreLittleEndianWithExactBytes) {
    TVeskMemoryStream m;
    m.WriteByte(0xAB);
    m.WriteUInt16(0x1234);
    m.WriteInt16(-2);
    m.WriteUInt32(0xDEADBEEF);
    m.WriteInt32(-123456789);
    m.WriteInt64(INT64_C(-0x0102030405060708));
    m.WriteDouble(1.5);
    m.WriteSingle(-0.25f);
    // The fields follow one another with no padding: 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 = 33 bytes. As
    // an example of the order, -2 in 16 bits is 0xFFFE, stored as FE FF.
    const std::vector<uint8_t> expected = {
        0xAB,                                            // byte
        0x34, 0x12,                                      // uint16
        0xFE, 0xFF,                                      // int16 -2
        0xEF, 0xBE, 0xAD, 0xDE,                          // uint32
        0xEB, 0x32, 0xA4, 0xF8,                          // int32 -123456789
        0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,  // int64 -0x0102030405060708
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // double 1.5
        0x00, 0x00, 0x80, 0xBE,                          // single -0.25
    };
    ASSERT_EQ(static_cast<int64_t>(expected.size()), m.GetSize());
    EXPECT_EQ(expected, MemoryBytes(m, m.GetSize()));

    m.SetPosition(0);
    EXPECT_EQ(0xAB, m.ReadByte());
    EXPECT_EQ(0x1234, m.ReadUInt16());
    EXPECT_EQ(-2, m.ReadInt16());
    EXPECT_EQ(0xDEADBEEFu, m.ReadUInt32());
    EXPECT_EQ(-123456789, m.ReadInt32());
    EXPECT_EQ(INT64_C(-0x0102030405060708), m.ReadInt64());
    EXPECT_EQ(1.5, m.ReadDouble());
    EXPECT_EQ(-0.25f, m.ReadSingle());
    // Ending exactly at the size shows that the reads together consumed as many bytes as the
    // writes produced.
    EXPECT_EQ(m.GetSize(), m.Position());
}

TEST_F(IoTest, TypedReadPastTheEndZeroFillsMissingBytes) {
    TVeskMemoryStream m;
    m.WriteUInt16(0x1234);
    m.SetPosition(0);
    // Only 34 12 are there; the two upper bytes count as zero, giving 0x00001234. The reads after
    // it start at the end and get no bytes at all, so they return zero instead of raising as
    // ReadBuffer does.
    EXPECT_EQ(0x1234, m.ReadInt32());
    EXPECT_EQ(0, m.ReadInt64());
    EXPECT_EQ(0.0, m.ReadDouble());
}

TEST_F(IoTest, GetSizeKeepsThePosition) {
    const std::string name = Path("size.bin");
    WriteFileBytes(name, Pattern(5000));
    TVeskFileStream file(name, fmOpenRead | fmShareDenyWrite);
    TVeskMemoryStream memory;
    memory.LoadFromStream(file);
    TVeskFileStream inner(name, fmOpenReadWrite);
    TVeskBufferedStream buffered(inner);
    // Going through the base pointer runs the same check on a file, on memory and on a buffered
    // stream. Position 1234 is neither the start nor the end, so a GetSize that seeks and fails to
    // return would show.
    TVeskStream* streams[] = {&file, &memory, &buffered};
    for (TVeskStream* s : streams) {
        s->SetPosition(1234);
        EXPECT_EQ(5000, s->GetSize());
        EXPECT_EQ(1234, s->Position());
    }
}

TEST_F(IoTest, ReadBufferAndWriteBufferRaiseOnShortTransfers) {
    TVeskMemoryStream m;
    m.WriteInt32(7);
    m.SetPosition(0);
    uint8_t buf[8];
    // Eight bytes are asked for and four exist. Nothing is rolled back, so a caller that catches
    // the error finds the stream at its end.
    EXPECT_EQ("Stream read error", MessageOf<EReadError>([&] { m.ReadBuffer(buf, 8); }));
    EXPECT_EQ(4, m.Position()) << "the bytes already read stay read";

    const std::string name = Path("ro.bin");
    WriteFileBytes(name, {1, 2, 3});
    TVeskFileStream ro(name, fmOpenRead);
    // Plain Write reports a refused transfer by returning 0; WriteBuffer turns the same failure
    // into an exception that carries the system's reason.
    EXPECT_EQ(0, ro.Write(buf, 4));
    EXPECT_EQ("Stream write error in file \"" + name + "\". Bad file descriptor",
              MessageOf<EWriteError>([&] { ro.WriteBuffer(buf, 4); }));
}

// A write the system refuses names the file and the system's reason; a
// stream without a name gives the reason; a short read at the end of the
// data is no system failure and keeps the bare text.
TEST_F(IoTest, TransferErrorsNameTheFileAndTheSystemsReason) {
    // This Linux device can be opened normally but refuses each write with "No space left on
    // device", so the failure comes from the transfer and not from the open.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full: the full-device case is not checked";
    const std::string full = "Stream write error in file \"/dev/full\". No space left on device";
    uint8_t buf[16] = {};
    {
        TVeskFileStream f("/dev/full", fmOpenWrite);
        EXPECT_EQ(full, MessageOf<EWriteError>([&] { f.WriteBuffer(buf, 16); }));
        // The decorator has no file of its own, so the name in the message has to come from the
        // stream it wraps.
        TVeskStreamDecorator d(f);
        EXPECT_EQ(full, MessageOf<EWriteError>([&] { d.WriteBuffer(buf, 16); }));
    }
    {
        TVeskBufferedStream b(std::make_unique<TVeskFileStream>("/dev/full", fmOpenWrite));
        // The four bytes go into the buffer without an error; the device is first reached, and the
        // failure first seen, at Flush.
        b.WriteInt32(1);
        EXPECT_EQ(full, MessageOf<EWriteError>([&] { b.Flush(); }));
    }
    TVeskMemoryStream m;
    m.WriteInt32(5);
    EXPECT_EQ(full, MessageOf<EWriteError>([&] { m.SaveToFile("/dev/full"); }));
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // Built from a bare descriptor, the stream knows no name, so the message goes straight to
        // the reason. It also leaves closing the descriptor to the test.
        TVeskHandleStream h(fd);
        EXPECT_EQ("Stream write error. No space left on device", MessageOf<EWriteError>([&] { h.WriteBuffer(buf, 16); }));
    }
    ::close(fd);

    const std::string name = Path("short.bin");
    WriteFileBytes(name, {1, 2, 3});
    // The same ReadBuffer call fails in two ways: here the system refuses it, because the
    // descriptor is write-only, while the readable stream below just has three bytes where four
    // are wanted.
    TVeskFileStream writeOnly(name, fmOpenWrite);
    EXPECT_EQ("Stream read error in file \"" + name + "\". Bad file descriptor",
              MessageOf<EReadError>([&] { writeOnly.ReadBuffer(buf, 4); }));
    TVeskFileStream readable(name, fmOpenRead);
    EXPECT_EQ("Stream read error", MessageOf<EReadError>([&] { readable.ReadBuffer(buf, 4); }));
}

TEST_F(IoTest, ReadStringReadsExactlyAndKeepsZeroBytes) {
    TVeskMemoryStream m;
    const char bytes[] = {'a', '\0', 'b', 'c', 'd', 'e', 'f'};
    m.WriteBuffer(bytes, sizeof bytes);
    m.SetPosition(0);
    // The explicit length is needed because a plain literal would stop at its zero byte. This read
    // takes four of the seven bytes, so the later request for four finds three and raises.
    EXPECT_EQ(std::string("a\0bc", 4), m.ReadString(4));
    EXPECT_EQ("", m.ReadString(0));
    EXPECT_EQ("Stream read error", MessageOf<EReadError>([&] { m.ReadString(4); }));
    // The comma operator rewinds the stream before the read, all within one expression.
    EXPECT_EQ(std::string("a\0b", 3), (m.SetPosition(0), m.ReadRawString(3)));
}

TEST_F(IoTest, ReadStringDecodesTheAnsiCodePage) {
    TVeskMemoryStream m;
    const char bytes[] = {'Z', '\xFC', 'r', '\x80'};  // "Zür€" in code page 1252
    m.WriteBuffer(bytes, sizeof bytes);
    m.SetPosition(0);
    // The length counts bytes in the stream, not in the result: FC becomes C3 BC and 80 becomes E2
    // 82 AC, so four bytes read give seven bytes of UTF-8.
    EXPECT_EQ("Z\xC3\xBCr\xE2\x82\xAC", m.ReadString(4));
}

TEST_F(IoTest, FileStreamCreateTruncatesAndOpenModesControlAccess) {
    const std::string name = Path("modes.bin");
    // Starts with 100 bytes so that the size of 0 after fmCreate proves truncation.
    WriteFileBytes(name, Pattern(100));
    {
        TVeskFileStream s(name, fmCreate);
        EXPECT_EQ(0, s.GetSize());
        s.WriteInt32(42);
        EXPECT_EQ(name, s.FileName());
    }
    EXPECT_EQ(4, FileSize(name));
    {
        TVeskFileStream s(name, fmOpenReadWrite);
        EXPECT_EQ(42, s.ReadInt32());
        // The read left the position at 4, so this value lands behind the first one and the file
        // grows to 8 bytes. Opening for read and write must therefore keep the old content.
        s.WriteInt32(43);
    }
    EXPECT_EQ(8, FileSize(name));
    {
        TVeskFileStream s(name, fmOpenWrite);
        uint8_t b;
        EXPECT_EQ(0, s.Read(&b, 1));
        EXPECT_EQ(1, s.Write(&b, 1));
    }
}

// A file is created where none is, or an existing one truncated; a link in
// its place is never followed (whoever put it there would choose what is
// overwritten). Through an opened folder
// (/proc/self/fd/N) the file lands in that folder wherever it was moved,
// and a message names it there.
TEST_F(IoTest, FileStreamCreateFollowsNoLinkAndReachesAnOpenedFolder) {
    WriteFileBytes(Path("target.bin"), Pattern(10));
    ASSERT_EQ(0, ::symlink(Path("target.bin").c_str(), Path("link.bin").c_str()));
    EXPECT_EQ("Cannot create file \"" + Path("link.bin") + "\". Too many levels of symbolic links",
              MessageOf<EFCreateError>([&] { TVeskFileStream s(Path("link.bin"), fmCreate); }));
    // The ten bytes must survive, so the link has to be refused before anything is truncated.
    EXPECT_EQ(Pattern(10), ReadFileBytes(Path("target.bin")));

    ASSERT_EQ(0, ::mkdir(Path("made").c_str(), 0700));
    const int folder = ::open(Path("made").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(0, ::rename(Path("made").c_str(), Path("moved").c_str()));
    // The old name now leads to a target that does not exist. A stream that went by that name
    // instead of the open descriptor could not reach the moved folder.
    ASSERT_EQ(0, ::symlink(Path("elsewhere").c_str(), Path("made").c_str()));
    // This path passes through a link of its own, the descriptor entry, so the ban on links can
    // cover only the last component; earlier ones must still be followed.
    const std::string opened = "/proc/self/fd/" + std::to_string(folder);
    {
        TVeskFileStream s(opened + "/out.bin", fmCreate);
        s.WriteInt32(7);
    }
    EXPECT_EQ(4, FileSize(Path("moved/out.bin")));
    ASSERT_EQ(0, ::symlink(Path("target.bin").c_str(), Path("moved/out2.bin").c_str()));
    // The message gives the folder's present place, neither the /proc path that was passed in nor
    // the name the folder had when it was opened.
    EXPECT_EQ("Cannot create file \"" + Path("moved/out2.bin") + "\". Too many levels of symbolic links",
              MessageOf<EFCreateError>([&] { TVeskFileStream s(opened + "/out2.bin", fmCreate); }));
    ::close(folder);
    EXPECT_EQ(Pattern(10), ReadFileBytes(Path("target.bin")));
}

TEST_F(IoTest, FileStreamErrorsNameTheAbsoluteFile) {
    // A relative name is reported expanded against the working directory.
    const std::string relative = "tarnex_no_such_dir_7f3a/../tarnex_no_such_file_7f3a.bin";
    // The first component of the relative name does not exist, so the ".." after it has to be
    // resolved as text, without asking the file system.
    const std::string expanded = (std::filesystem::current_path() / "tarnex_no_such_file_7f3a.bin").string();
    // The create flag selects which exception type is expected, EFCreateError or EFOpenError. The
    // directory case matters because Linux lets a directory be opened for reading, so success of
    // the open call alone does not make it a usable file.
    struct Case {
        std::string name;
        uint16_t mode;
        std::string expected;
        bool create;
    } cases[] = {
        {relative, fmOpenRead | fmShareDenyWrite,
         "Cannot open file \"" + expanded + "\". No such file or directory", false},
        {Path("missing.bin"), fmOpenRead, "Cannot open file \"" + Path("missing.bin") + "\". No such file or directory",
         false},
        {Path("nodir/out.bin"), fmCreate,
         "Cannot create file \"" + Path("nodir/out.bin") + "\". No such file or directory", true},
        {dir_.string(), fmOpenRead, "Cannot open file \"" + dir_.string() + "\". Is a directory", false},
        {Path("x.bin"), 3, "Cannot open file \"" + Path("x.bin") + "\". Invalid argument", false},
    };
    // This file must exist, so that its case fails because of mode 3 and not because the file is
    // missing.
    WriteFileBytes(Path("x.bin"), {1});
    for (const auto& c : cases) {
        if (c.create) {
            EXPECT_EQ(c.expected, MessageOf<EFCreateError>([&] { TVeskFileStream s(c.name, c.mode); }));
        } else {
            EXPECT_EQ(c.expected, MessageOf<EFOpenError>([&] { TVeskFileStream s(c.name, c.mode); }));
        }
    }
    try {
        TVeskFileStream s(Path("missing.bin"), fmOpenRead);
    } catch (const Exception& e) {
        EXPECT_STREQ("EFOpenError", e.ClassName());
    }
}

TEST_F(IoTest, HandleStreamSeeksSizesAndLeavesItsHandleOpen) {
    const std::string name = Path("handle.bin");
    WriteFileBytes(name, Pattern(10));
    const int fd = ::open(name.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        TVeskHandleStream s(fd);
        EXPECT_EQ(fd, s.Handle());
        // Linux itself gives lseek origin 3 a meaning (SEEK_DATA), so the stream has to reject the
        // value rather than pass it on; -1 shows that it did.
        EXPECT_EQ(-1, s.Seek(0, 3));
        EXPECT_EQ(7, s.Seek(-3, soEnd));
        // The position was 10 - 3 = 7, beyond the new end, and has to come back to 4.
        s.SetSize(4);
        EXPECT_EQ(4, s.Position());
        EXPECT_EQ(4, s.GetSize());
        s.SetSize(20);
        EXPECT_EQ(20, s.GetSize());
        EXPECT_EQ("Invalid argument", MessageOf<EOSError>([&] { s.SetSize(-1); }));
    }
    EXPECT_EQ(0, ::lseek(fd, 0, SEEK_SET)) << "the handle is still open";
    ::close(fd);
    // Cutting to 4 bytes and then growing to 20 keeps the first four and adds sixteen zeros; the
    // old bytes 4 to 9 must not reappear.
    const std::vector<uint8_t> expected = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, ReadFileBytes(name));

    TVeskFileStream ro(name, fmOpenRead);
    EXPECT_THROW(ro.SetSize(1), EOSError);
}

TEST_F(IoTest, MemoryStreamGrowsInStepsOf8192) {
    TVeskMemoryStream m;
    EXPECT_EQ(nullptr, m.Memory());
    EXPECT_EQ(0, m.Capacity());
    m.WriteByte(1);
    // Capacity is rounded up to a multiple of 8192: 1 byte needs 8192, and 1 + 8192 = 8193 bytes
    // need 16384.
    EXPECT_EQ(8192, m.Capacity());
    const auto data = Pattern(8192);
    m.WriteBuffer(data.data(), 8192);
    EXPECT_EQ(16384, m.Capacity());
    EXPECT_EQ(8193, m.GetSize());
    // A capacity equal to the size is taken as it is.
    m.SetSize(8193);
    EXPECT_EQ(8193, m.Capacity());
}

TEST_F(IoTest, MemoryStreamEdgeCases) {
    TVeskMemoryStream m;
    uint8_t b = 5;
    // A count of zero or less transfers nothing, returns 0 and leaves the size alone, both on an
    // empty stream and on one that holds data.
    EXPECT_EQ(0, m.Write(&b, 0));
    EXPECT_EQ(0, m.GetSize());
    EXPECT_EQ(0, m.Write(&b, -1));

    m.WriteBuffer(Pattern(100).data(), 100);
    EXPECT_EQ(0, m.Write(&b, 0));
    EXPECT_EQ(100, m.GetSize());

    // Seek does not clamp; reads outside the data give nothing.
    EXPECT_EQ(150, m.Seek(150, soBeginning));
    EXPECT_EQ(0, m.Read(&b, 1));
    // 150 - 160 = -10 is kept as the position. Reads and writes there must return 0, since they
    // would otherwise touch memory before the buffer.
    EXPECT_EQ(-10, m.Seek(-160, soCurrent));
    EXPECT_EQ(0, m.Read(&b, 1));
    EXPECT_EQ(0, m.Write(&b, 1));
    EXPECT_EQ(-10, m.Seek(5, 3)) << "an unknown origin changes nothing";

    // A write beyond the end leaves a gap of zeros.
    m.SetPosition(110);
    m.WriteByte(0xFF);
    EXPECT_EQ(111, m.GetSize());
    for (int i = 100; i < 110; ++i) EXPECT_EQ(0, m.Memory()[i]) << i;

    // SetSize(0) frees the memory and moves a position beyond 0 to 0.
    m.SetPosition(50);
    m.SetSize(0);
    EXPECT_EQ(nullptr, m.Memory());
    EXPECT_EQ(0, m.Capacity());
    EXPECT_EQ(0, m.Position());

    // Growing with SetSize gives zero bytes and keeps the position.
    m.SetPosition(3);
    m.SetSize(10);
    EXPECT_EQ(3, m.Position());
    EXPECT_EQ(std::vector<uint8_t>(10, 0), MemoryBytes(m, 10));

    m.Clear();
    EXPECT_EQ(0, m.GetSize());
    EXPECT_EQ(0, m.Position());
    EXPECT_EQ(nullptr, m.Memory());
    // A negative size is reported with the same error text as a failed expansion.
    EXPECT_EQ("Out of memory while expanding memory stream", MessageOf<EStreamError>([&] { m.SetSize(-1); }));
}

TEST_F(IoTest, MemoryStreamLoadsAndSavesFiles) {
    const std::string one = Path("one.bin");
    WriteFileBytes(one, {0x5A});
    TVeskMemoryStream m;
    m.LoadFromFile(one);
    ASSERT_EQ(1, m.GetSize());
    EXPECT_EQ(0x5A, m.Memory()[0]);

    const std::string empty = Path("empty.bin");
    WriteFileBytes(empty, {});
    // Loading replaces the content even when there is nothing to load, so the byte 0x5A from the
    // previous file must be gone.
    m.LoadFromFile(empty);
    EXPECT_EQ(0, m.GetSize());

    const auto data = Pattern(20000);
    m.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    const std::string out = Path("out.bin");
    // The old file is longer than the new data; without truncation its last 30000 bytes would
    // remain after the 20000 written.
    WriteFileBytes(out, Pattern(50000));
    m.SaveToFile(out);
    EXPECT_EQ(data, ReadFileBytes(out)) << "the file is emptied before it is written";

    TVeskMemoryStream copy;
    TVeskFileStream src(out, fmOpenRead);
    // Moves the source off its start, so a load that began at the current position would miss the
    // first 500 bytes.
    src.SetPosition(500);
    copy.LoadFromStream(src);
    EXPECT_EQ(data, MemoryBytes(copy, copy.GetSize())) << "loading starts at the beginning";

    EXPECT_THROW(m.LoadFromFile(Path("missing.bin")), EFOpenError);
}

TEST_F(IoTest, DecoratorForwardsOwnsOrBorrows) {
    auto inner = std::make_unique<TVeskMemoryStream>();
    // Keeps a way to look at the inner stream after its ownership has moved. The pointer is valid
    // only while the owning decorator lives, that is, inside the next block.
    TVeskMemoryStream* raw = inner.get();
    {
        TVeskStreamDecorator owning(std::move(inner));
        EXPECT_TRUE(owning.OwnsStream());
        EXPECT_EQ(raw, owning.Stream());
        owning.WriteInt32(9);
        EXPECT_EQ(4, raw->GetSize());
        // The resize has to reach the inner stream: four bytes were written and two remain.
        owning.SetSize(2);
        EXPECT_EQ(2, owning.GetSize());
    }  // frees the inner stream (checked by the sanitizer build)

    TVeskMemoryStream borrowed;
    {
        TVeskStreamDecorator d(borrowed);
        EXPECT_FALSE(d.OwnsStream());
        d.WriteInt16(3);
    }
    EXPECT_EQ(2, borrowed.GetSize()) << "a borrowed stream outlives the decorator";

    // With no inner stream, transfers return 0, Seek returns -1 and SetSize does nothing.
    // ReadInt32 therefore gets no bytes and yields 0, just as a typed read past the end does.
    TVeskStreamDecorator none(std::unique_ptr<TVeskStream>{});
    uint8_t b = 0;
    EXPECT_EQ(0, none.Read(&b, 1));
    EXPECT_EQ(0, none.Write(&b, 1));
    EXPECT_EQ(-1, none.Seek(0, soBeginning));
    none.SetSize(10);
    EXPECT_EQ(0, none.ReadInt32());
}
