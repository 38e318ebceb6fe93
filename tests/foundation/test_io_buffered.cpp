// The write-back buffered stream.
#include <algorithm>

#include "support/io_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_io.h"

using namespace tarnex;
using tarnex_test::Pattern;

namespace {

constexpr int32_t Window = TVeskBufferedStream::DefaultBufferSize;

class BufferedStreamTest : public tarnex_test::TempDirTest {
protected:
    std::unique_ptr<TVeskBufferedStream> Open(const std::string& name, uint16_t mode) {
        return std::make_unique<TVeskBufferedStream>(std::make_unique<TVeskFileStream>(name, mode));
    }
};

// A stream whose writes fail, to see what a buffered stream does with a failed flush.
class FailingWriteStream : public TVeskMemoryStream {
public:
    int32_t Write(const void*, int32_t) override { return 0; }
};

}  // namespace

TEST_F(BufferedStreamTest, EmptyFileReadsNothingAndTenBytesReachTheFileOnDestruction) {
    const std::string name = Path("empty.bin");
    {
        auto s = Open(name, fmCreate);
        EXPECT_EQ(Window, s->BufferSize());
        uint8_t b[16];
        EXPECT_EQ(0, s->Read(b, 16));
        const auto data = Pattern(10);
        EXPECT_EQ(10, s->Write(data.data(), 10));
        EXPECT_EQ(0, FileSize(name)) << "nothing reaches the file before a flush";
        EXPECT_EQ(10, s->GetSize());
    }
    EXPECT_EQ(Pattern(10), ReadFileBytes(name));
}

TEST_F(BufferedStreamTest, WriteCrossingTheWindowFlushesTheFirstWindowWhenItMoves) {
    const auto data = Pattern(Window + 1);
    // The same bytes written in one call and value by value through the typed path.
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "one Write");
        const std::string name = Path(typed ? "typed.bin" : "bulk.bin");
        auto s = Open(name, fmCreate);
        if (typed) {
            for (int32_t i = 0; i < Window; ++i) s->WriteByte(data[i]);
            EXPECT_EQ(0, FileSize(name)) << "the window is still in memory";
            s->WriteByte(data[Window]);
        } else {
            EXPECT_EQ(Window + 1, s->Write(data.data(), Window + 1));
        }
        EXPECT_EQ(Window, FileSize(name));
        EXPECT_EQ(Window + 1, s->GetSize());
        s->Flush();
        EXPECT_EQ(data, ReadFileBytes(name));
        s->Flush();  // nothing left to write
        EXPECT_EQ(Window + 1, FileSize(name));
    }
}

TEST_F(BufferedStreamTest, SeekAndReadOfUnflushedData) {
    const std::string name = Path("unflushed.bin");
    auto s = Open(name, fmCreate);
    const auto data = Pattern(5000);
    s->WriteBuffer(data.data(), 5000);
    EXPECT_EQ(4900, s->Seek(-100, soEnd));
    std::vector<uint8_t> got(100);
    s->ReadBuffer(got.data(), 100);
    EXPECT_EQ(std::vector<uint8_t>(data.end() - 100, data.end()), got);
    EXPECT_EQ(0, FileSize(name));
}

TEST_F(BufferedStreamTest, NegativeTargetAndUnknownOriginReturnMinusOne) {
    TVeskMemoryStream inner;
    inner.WriteBuffer(Pattern(50).data(), 50);
    inner.SetPosition(0);
    TVeskBufferedStream s(inner);
    EXPECT_EQ(20, s.Seek(20, soBeginning));
    EXPECT_EQ(-1, s.Seek(-21, soCurrent));
    EXPECT_EQ(-1, s.Seek(-51, soEnd));
    EXPECT_EQ(-1, s.Seek(-1, soBeginning));
    EXPECT_EQ(-1, s.Seek(0, 3));
    EXPECT_EQ(-1, s.Seek(std::numeric_limits<int64_t>::max(), soCurrent));
    EXPECT_EQ(20, s.Position());
    EXPECT_EQ(20, s.ReadByte());
}

TEST_F(BufferedStreamTest, StartsAtTheInnerPosition) {
    TVeskMemoryStream inner;
    inner.WriteBuffer(Pattern(50).data(), 50);
    inner.SetPosition(30);
    TVeskBufferedStream s(inner);
    EXPECT_EQ(30, s.Position());
    EXPECT_EQ(30, s.ReadByte());
}

TEST_F(BufferedStreamTest, TypedValuesRoundTripAcrossWindowBorders) {
    const std::string name = Path("values.bin");
    const int n = 600000;  // 1 + 600000 * 4 + ... bytes: values straddle both window borders
    {
        auto s = Open(name, fmCreate);
        s->WriteByte(0x77);
        for (int i = 0; i < n; ++i) s->WriteInt32(i * 7 - 1000);
        s->WriteDouble(2.75);
        s->Flush();
    }
    EXPECT_EQ(1 + 4 * n + 8, FileSize(name));
    auto s = Open(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(0x77, s->ReadByte());
    int bad = 0;
    for (int i = 0; i < n; ++i) bad += s->ReadInt32() != i * 7 - 1000;
    EXPECT_EQ(0, bad);
    EXPECT_EQ(2.75, s->ReadDouble());
    EXPECT_EQ(0, s->ReadInt32()) << "past the end";
}

TEST_F(BufferedStreamTest, OverwritesInTheMiddleOfAFile) {
    const std::string name = Path("patch.bin");
    auto data = Pattern(3 * Window);
    WriteFileBytes(name, data);
    {
        auto s = Open(name, fmOpenReadWrite);
        s->SetPosition(Window - 2);  // straddles the first window border
        s->WriteInt32(-1);
        s->SetPosition(10);
        EXPECT_EQ(10, s->ReadByte());
        s->WriteUInt16(0xBEEF);
        s->SetPosition(2 * Window + 5);
        EXPECT_EQ(data[2 * Window + 5], s->ReadByte());
        s->Flush();
    }
    for (int i = 0; i < 4; ++i) data[Window - 2 + i] = 0xFF;
    data[11] = 0xEF;
    data[12] = 0xBE;
    EXPECT_EQ(data, ReadFileBytes(name));
}

TEST_F(BufferedStreamTest, AWriteBeyondTheValidPartLeavesZeros) {
    const std::string name = Path("gap.bin");
    WriteFileBytes(name, Pattern(Window + 300));
    {
        // Load the second window (300 valid bytes) so its tail holds stale bytes of the first.
        auto s = Open(name, fmOpenReadWrite);
        s->SetPosition(Window);
        EXPECT_EQ(Pattern(Window + 300)[Window], s->ReadByte());
        s->SetPosition(Window + 400);
        s->WriteByte(0xAA);
        EXPECT_EQ(Window + 401, s->GetSize());
        s->Flush();
    }
    auto expected = Pattern(Window + 300);
    expected.resize(Window + 401, 0);
    expected[Window + 400] = 0xAA;
    EXPECT_EQ(expected, ReadFileBytes(name));
}

TEST_F(BufferedStreamTest, SetSizeCutsUnflushedData) {
    const std::string name = Path("cut.bin");
    {
        auto s = Open(name, fmCreate);
        s->WriteBuffer(Pattern(1000).data(), 1000);
        s->SetSize(600);
        EXPECT_EQ(600, s->Position()) << "the file stream stands at the new end";
        EXPECT_EQ(600, s->GetSize());
        s->WriteByte(0xCC);
        s->Flush();
    }
    auto expected = Pattern(600);
    expected.push_back(0xCC);
    EXPECT_EQ(expected, ReadFileBytes(name));
}

TEST_F(BufferedStreamTest, FailedFlushRaisesButTheDestructorSwallowsIt) {
    auto inner = std::make_unique<FailingWriteStream>();
    {
        TVeskBufferedStream s(std::move(inner));
        s.WriteInt32(1);
        EXPECT_THROW(s.Flush(), EWriteError);
    }  // destroying with unflushed data must not throw
}

TEST_F(BufferedStreamTest, WithoutAnInnerStreamItIsAWindowInMemory) {
    TVeskBufferedStream s(std::unique_ptr<TVeskStream>{});
    s.WriteInt32(5);
    EXPECT_EQ(4, s.GetSize());
    s.SetPosition(0);
    EXPECT_EQ(5, s.ReadInt32());
    s.Flush();
}

// A small file loads a small window; writes anywhere in the span after it,
// typed and in one call, still land in that window and reach the file
// together, with zeros in between, and a longer file read afterwards comes
// back whole across window loads.
TEST_F(BufferedStreamTest, ASmallFileTakesWritesAnywhereInTheSpan) {
    const std::string name = Path("small.bin");
    WriteFileBytes(name, Pattern(100));
    const auto block = Pattern(70000);
    {
        auto s = Open(name, fmOpenReadWrite);
        EXPECT_EQ(Pattern(100)[0], s->ReadByte());
        s->SetPosition(300);
        s->WriteInt64(-2);
        s->SetPosition(5000);
        s->WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
        s->SetPosition(Window - 4);
        s->WriteInt32(-1);
        EXPECT_EQ(100, FileSize(name)) << "nothing reaches the file before the window moves";
        s->SetPosition(Window);
        s->WriteByte(0x5A);
        EXPECT_EQ(Window, FileSize(name));
        s->Flush();
    }
    auto expected = Pattern(100);
    expected.resize(Window + 1, 0);
    for (int i = 0; i < 8; ++i) expected[300 + i] = i == 0 ? 0xFE : 0xFF;
    std::copy(block.begin(), block.end(), expected.begin() + 5000);
    for (int i = 0; i < 4; ++i) expected[Window - 4 + i] = 0xFF;
    expected[Window] = 0x5A;
    EXPECT_EQ(expected, ReadFileBytes(name));

    auto r = Open(name, fmOpenRead | fmShareDenyWrite);
    std::vector<uint8_t> back(expected.size());
    r->ReadBuffer(back.data(), static_cast<int32_t>(back.size()));
    EXPECT_EQ(expected, back);
}

// A positional read gives the bytes the stream holds there, unflushed ones
// included, from every kind of stream, and leaves its position and window as
// they were: the next Read goes on where the last one stopped. The file is
// a window and a half long; the buffered stream has read its first bytes and
// holds unflushed bytes written at Window + 100.
TEST_F(BufferedStreamTest, ReadAtLeavesPositionAndWindowAlone) {
    const std::string name = Path("at.bin");
    auto data = Pattern(Window + Window / 2);
    WriteFileBytes(name, data);
    auto buffered = Open(name, fmOpenReadWrite);
    uint8_t head[4];
    ASSERT_EQ(4, buffered->Read(head, 4));
    std::vector<uint8_t> written(50);
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(0xA0 + i);
    buffered->SetPosition(Window + 100);
    ASSERT_EQ(50, buffered->Write(written.data(), 50));
    buffered->SetPosition(4);
    std::vector<uint8_t> held = data;
    std::copy(written.begin(), written.end(), held.begin() + Window + 100);

    TVeskFileStream file(name, fmOpenRead);
    file.SetPosition(4);
    TVeskMemoryStream memory;
    memory.LoadFromFile(name);
    memory.SetPosition(4);
    const struct {
        const char* Name;
        TVeskStream* S;
        const std::vector<uint8_t>& Bytes;
    } streams[] = {{"file", &file, data}, {"memory", &memory, data}, {"buffered", buffered.get(), held}};
    const int64_t size = static_cast<int64_t>(data.size());
    const struct {
        int64_t At;
        int32_t Count;
    } reads[] = {{0, 16}, {Window - 8, 16}, {Window + 90, 70}, {size - 10, 10}, {size - 10, 30}, {size, 8}, {size + 5, 8}};
    for (const auto& s : streams) {
        for (const auto& r : reads) {
            SCOPED_TRACE(std::string(s.Name) + " at " + std::to_string(r.At));
            std::vector<uint8_t> got(static_cast<size_t>(r.Count), 0xEE);
            const int64_t end = std::min<int64_t>(r.At + r.Count, size);
            const int32_t expected = static_cast<int32_t>(std::max<int64_t>(end - r.At, 0));
            ASSERT_EQ(expected, s.S->ReadAt(r.At, got.data(), r.Count));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, s.Bytes.begin() + r.At));
        }
        uint8_t next[4];
        ASSERT_EQ(4, s.S->Read(next, 4));
        EXPECT_TRUE(std::equal(next, next + 4, s.Bytes.begin() + 4)) << s.Name;
        EXPECT_THROW(s.S->ReadBufferAt(size - 2, next, 4), EReadError) << s.Name;
    }
    buffered->Flush();
    EXPECT_EQ(held, ReadFileBytes(name));
}

// Unflushed bytes written past the file's end (after a seek beyond it) lie
// after a gap that a flush fills with zeros. A positional read across the
// gap gives what Read gives there: zeros, then the written bytes. The cases
// put the write in the window's span and well beyond it.
TEST_F(BufferedStreamTest, ReadAtAgreesWithReadAcrossAGapBeforeUnflushedBytes) {
    const struct {
        const char* Name;
        int64_t WriteAt;
    } cases[] = {{"within_the_window", 100}, {"beyond_the_window", 3 * static_cast<int64_t>(Window)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = Path(std::string("gap_") + c.Name + ".bin");
        WriteFileBytes(name, Pattern(10));
        auto s = Open(name, fmOpenReadWrite);
        const auto tail = Pattern(20);
        s->SetPosition(c.WriteAt);
        ASSERT_EQ(20, s->Write(tail.data(), 20));
        const int64_t size = c.WriteAt + 20;
        ASSERT_EQ(size, s->GetSize());
        const struct {
            int64_t At;
            int32_t Count;
        } reads[] = {{5, static_cast<int32_t>(size - 5)}, {c.WriteAt - 8, 16}, {12, 4}, {c.WriteAt + 10, 30}};
        for (const auto& r : reads) {
            SCOPED_TRACE(r.At);
            std::vector<uint8_t> at(static_cast<size_t>(r.Count), 0xEE);
            const int32_t n = s->ReadAt(r.At, at.data(), r.Count);
            std::vector<uint8_t> seq(static_cast<size_t>(r.Count), 0xEE);
            s->SetPosition(r.At);
            ASSERT_EQ(s->Read(seq.data(), r.Count), n);
            EXPECT_EQ(seq, at);
            EXPECT_EQ(std::min<int64_t>(r.Count, size - r.At), n);
        }
        std::vector<uint8_t> all(static_cast<size_t>(size));
        EXPECT_NO_THROW(s->ReadBufferAt(0, all.data(), static_cast<int32_t>(size)));
    }
}
