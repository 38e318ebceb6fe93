/*
 * Checks that lists of points, one list per link, survive the way from TCoord3FileWriter through
 * coord3.bin and its index coord3i.bin to TCoord3File. The index holds running point counts, one
 * entry more than there are links, so record r owns the points from entry r up to entry r + 1.
 * Most tests write the pair of files by hand or with WriteShapes, open it with OpenFile and
 * compare through ExpectShapes, once with the cache and once without. A reader needs the key the
 * writer had, and it must be set before Open. The later tests cover damaged files, streams lent by
 * a host, clones and threads sharing one reader.
 */
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <random>
#include <thread>

#include "support/io_test_util.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_encryption.h"
#include "support/expect_throw.h"

using namespace tarnex;

namespace {

// Little-endian bytes of a 32-bit and a 64-bit value, written out by hand below.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    // Joins the parts in the order given, so each double can stand as its own group of eight
    // bytes.
    std::vector<uint8_t> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

class Coord3FileTest : public tarnex_test::TempDirTest {
protected:
    // Links: 1 with (1.5, 2.5), 2 with none, 3 with (3, 4) and (5, 6).
    void WriteTinyByHand() {
        // Four entries, 0, 1, 1, 3, for three links: record 0 owns point 0, record 1 runs from 1
        // to 1 and is empty, record 2 owns points 1 and 2. The last entry equals the number of
        // points in coord3.bin.
        WriteFileBytes(Path("coord3i.bin"), {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0});
        // A point takes 16 bytes, x before y, each a little-endian IEEE double: 1.5 is
        // 0x3FF8000000000000, so its F8 3F comes last.
        WriteFileBytes(Path("coord3.bin"),
                       Cat({{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, {0, 0, 0, 0, 0, 0, 0x04, 0x40},    // 1.5, 2.5
                            {0, 0, 0, 0, 0, 0, 0x08, 0x40}, {0, 0, 0, 0, 0, 0, 0x10, 0x40},    // 3, 4
                            {0, 0, 0, 0, 0, 0, 0x14, 0x40}, {0, 0, 0, 0, 0, 0, 0x18, 0x40}}));  // 5, 6
    }

    // Random shapes with a fixed seed: 0..5 points per link, every third link
    // without points.
    std::vector<TFloatPointArray> RandomShapes(int links, uint32_t seed) {
        // The shapes are compared only with what the same run wrote, so it does not matter that
        // the distribution may give other values with another standard library.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> coord(-1000, 1000);
        std::vector<TFloatPointArray> shapes(static_cast<size_t>(links));
        for (int i = 0; i < links; ++i) {
            // Leaves links 1, 4, 7 and so on empty; the others can be empty too, when n is 0.
            if (i % 3 == 1) continue;
            const int n = static_cast<int>(rng() % 6);
            for (int k = 0; k < n; ++k) shapes[static_cast<size_t>(i)].push_back({coord(rng), coord(rng)});
        }
        return shapes;
    }

    void WriteShapes(const std::vector<TFloatPointArray>& shapes, int64_t key) {
        // Each Add makes one record, an empty shape included, so record numbers match positions in
        // shapes. Key 0 leaves the points as plain doubles, which the byte-for-byte test relies
        // on.
        TCoord3FileWriter w(dir_.string(), key);
        for (const auto& s : shapes) w.Add(s);
        w.Finish();
    }

    // The directory and the key are set before Open. The key must be the one the files were
    // written with, or the points decode to other numbers.
    std::unique_ptr<TCoord3File> OpenFile(bool cache, int64_t key = 0) {
        auto f = std::make_unique<TCoord3File>();
        f->SetDirectory(dir_.string());
        f->SetEncryptionKey(key);
        f->Open(cache);
        return f;
    }

    static void ExpectShapes(TCoord3File& f, const std::vector<TFloatPointArray>& shapes) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(f.Count(), static_cast<int32_t>(shapes.size()));
        TFloatPointArrayEx list;
        for (int32_t r = 0; r < f.Count(); ++r) {
            const auto& s = shapes[static_cast<size_t>(r)];
            f.ReadSection(r, list);
            // ReadSection counts two slots more than there are points, one before and one after
            // them. A link with two points gives Count 4, with the points at Pnt[1] and Pnt[2].
            ASSERT_EQ(list.Count, static_cast<int32_t>(s.size()) + 2) << "record " << r;
            EXPECT_EQ(f.GetCount(r), list.Count);
            for (size_t k = 0; k < s.size(); ++k) {
                EXPECT_EQ(list.Pnt[k + 1], s[k]) << "record " << r << " point " << k;
                double x, y;
                // GetCoord numbers the points from 0, so its k is Pnt[k + 1]. The comparison is
                // exact because the doubles are stored bit for bit, not rounded.
                f.GetCoord(r, static_cast<uint16_t>(k), x, y);
                EXPECT_EQ(x, s[k].x);
                EXPECT_EQ(y, s[k].y);
            }
        }
    }
};

}  // namespace

TEST_F(Coord3FileTest, WriterGivesTheLayoutByteForByte) {
    WriteShapes({{{1.5, 2.5}}, {}, {{3, 4}, {5, 6}}}, 0);
    // Both files must be in memory before WriteTinyByHand, which writes over the same two names.
    const auto i = ReadFileBytes(Path("coord3i.bin"));
    const auto p = ReadFileBytes(Path("coord3.bin"));
    WriteTinyByHand();
    EXPECT_EQ(i, ReadFileBytes(Path("coord3i.bin")));
    EXPECT_EQ(p, ReadFileBytes(Path("coord3.bin")));
}

TEST_F(Coord3FileTest, ReadsHandWrittenFilesCachedAndUncached) {
    WriteTinyByHand();
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache);
        auto f = OpenFile(cache);
        EXPECT_TRUE(f->IsOpen());
        EXPECT_EQ(f->Cached(), cache);
        ExpectShapes(*f, {{{1.5, 2.5}}, {}, {{3, 4}, {5, 6}}});
    }
}

TEST_F(Coord3FileTest, ScrambledPointsUseTheirPositions) {
    const int64_t key = 123456789;
    // Two links with the same point, so that any difference between their bytes comes from the
    // position alone.
    WriteShapes({{{7.25, -3.5}}, {{7.25, -3.5}}}, key);
    const auto bytes = ReadFileBytes(Path("coord3.bin"));
    // Two points of 16 bytes. The test stops here on another size, since word() below reads at
    // fixed offsets up to byte 31.
    ASSERT_EQ(bytes.size(), 32u);
    // x of record p is the double at position 2p (low word masked by entry
    // key + 2p, high word by key + 2p + 1), y the double at position 2p + 1.
    const auto& table = T32EncryptionArray::Table();
    auto word = [&](size_t off) {
        return static_cast<uint32_t>(bytes[off]) | static_cast<uint32_t>(bytes[off + 1]) << 8 |
               static_cast<uint32_t>(bytes[off + 2]) << 16 | static_cast<uint32_t>(bytes[off + 3]) << 24;
    };
    // The mask wraps the sum into entries 0..1023. For this key, position 0 uses entry 277, since
    // 123456789 & 1023 is 277.
    auto mask = [&](int64_t pos) { return table[static_cast<size_t>((key + pos) & 1023)]; };
    const uint64_t x = std::bit_cast<uint64_t>(7.25), y = std::bit_cast<uint64_t>(-3.5);
    // Neighbouring doubles share one entry: the high word of x and the low word of y both use 2p +
    // 1. So point 0 takes entries 277, 278, 278, 279 and point 1 takes 279, 280, 280, 281.
    for (int p = 0; p < 2; ++p) {
        const size_t o = static_cast<size_t>(16 * p);
        EXPECT_EQ(word(o), static_cast<uint32_t>(x) ^ mask(2 * p));
        EXPECT_EQ(word(o + 4), static_cast<uint32_t>(x >> 32) ^ mask(2 * p + 1));
        EXPECT_EQ(word(o + 8), static_cast<uint32_t>(y) ^ mask(2 * p + 1));
        EXPECT_EQ(word(o + 12), static_cast<uint32_t>(y >> 32) ^ mask(2 * p + 2));
    }
    // The same point at two record numbers gives different bytes.
    EXPECT_NE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(bytes.begin() + 16, bytes.end()));
}

TEST_F(Coord3FileTest, CachedAndUncachedAgreeOnRandomShapes) {
    const auto shapes = RandomShapes(500, 20240611);
    for (int64_t key : {int64_t{0}, int64_t{987654321}}) {
        SCOPED_TRACE(key);
        // The second round writes over the files of the first; by then both readers of that round
        // are gone, as they live inside the loop body.
        WriteShapes(shapes, key);
        auto cached = OpenFile(true, key);
        auto direct = OpenFile(false, key);
        ExpectShapes(*cached, shapes);
        ExpectShapes(*direct, shapes);
    }
}

TEST_F(Coord3FileTest, RecordWithoutPoints) {
    WriteTinyByHand();
    for (bool cache : {false, true}) {
        auto f = OpenFile(cache);
        TFloatPointArrayEx list;
        f->ReadSection(1, list);
        // Entries 1 and 2 of the index are both 1, so there are no points and only the two extra
        // slots are counted.
        EXPECT_EQ(list.Count, 2);
        EXPECT_EQ(f->GetCount(1), 2);
        double x, y;
        // The message ends with the highest valid index, the number of points minus one: -1 for
        // the empty record, 1 for record 2 with its two points.
        ExpectThrowMessage<EOutOfRange>([&] { f->GetCoord(1, 0, x, y); },
                                        "Coord3file.GetCoord index argument 0 > -1");
        ExpectThrowMessage<EOutOfRange>([&] { f->GetCoord(2, 2, x, y); },
                                        "Coord3file.GetCoord index argument 2 > 1");
    }
}

TEST_F(Coord3FileTest, ReadSectionKeepsALargerCapacity) {
    WriteTinyByHand();
    for (bool cache : {false, true}) {
        auto f = OpenFile(cache);
        TFloatPointArrayEx list;
        // More room than record 2 needs, filled with a marker value. The vector must keep its 100
        // slots, so callers have to go by Count and not by Pnt.size().
        list.Pnt.resize(100, TFloatPoint{9, 9});
        f->ReadSection(2, list);
        EXPECT_EQ(list.Count, 4);
        EXPECT_EQ(list.Pnt.size(), 100u);
        EXPECT_EQ(list.Pnt[1], (TFloatPoint{3, 4}));
        EXPECT_EQ(list.Pnt[2], (TFloatPoint{5, 6}));
        EXPECT_EQ(list.Pnt[0], (TFloatPoint{9, 9}));  // left to the caller
    }
}

TEST_F(Coord3FileTest, RecordNumbersAreChecked) {
    WriteTinyByHand();
    for (bool cache : {false, true}) {
        auto f = OpenFile(cache);
        TFloatPointArrayEx list;
        // The index has four entries and so three records; 3 is the first number past the end.
        ExpectThrowMessage<EOutOfRange>([&] { f->ReadSection(3, list); }, "Coord3file record 3 is outside 0..2");
        ExpectThrowMessage<EOutOfRange>([&] { f->GetCount(-1); }, "Coord3file record -1 is outside 0..2");
    }
}

TEST_F(Coord3FileTest, OpenTwiceChangesNothing) {
    WriteTinyByHand();
    auto f = OpenFile(false);
    // Asks for the cache on a reader that is already open without it. The call is ignored rather
    // than switching the mode.
    f->Open(true);
    EXPECT_FALSE(f->Cached());
    EXPECT_EQ(f->Count(), 3);
}

TEST_F(Coord3FileTest, SingleZeroEntryMeansNoLinks) {
    // One entry is the smallest valid index: entries minus one gives 0 links, and its 0 matches
    // the empty points file.
    WriteFileBytes(Path("coord3i.bin"), {0, 0, 0, 0});
    WriteFileBytes(Path("coord3.bin"), {});
    for (bool cache : {false, true}) EXPECT_EQ(OpenFile(cache)->Count(), 0);
}

TEST_F(Coord3FileTest, MissingFilesAreNamedPointsFileFirst) {
    TCoord3File f;
    f.SetDirectory(dir_.string());
    ExpectThrowMessage<EFileMissing>([&] { f.Open(false); }, Path("coord3.bin") + " is missing");
    // An empty file is enough to get past the check for coord3.bin, so the second Open reports the
    // index.
    WriteFileBytes(Path("coord3.bin"), {});
    ExpectThrowMessage<EFileMissing>([&] { f.Open(true); }, Path("coord3i.bin") + " is missing");
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(Coord3FileTest, DamagedFilesRaiseNamingTheFile) {
    // Exactly one point record, so the only valid last entry for it is 1; the cases below use 2
    // and 0.
    const std::vector<uint8_t> p16(16, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> index;
        std::vector<uint8_t> points;
        const char* file;  // the file the message names
        // Wrong sizes are lengths that do not divide into whole entries of 4 bytes or whole points
        // of 16, such as 6 or 17. The other cases have good sizes but a first or last entry that
        // does not fit the points.
        bool size;         // EWrongFileSize, else EReadError
    } cases[] = {
        {"index shorter than one entry", {0, 0, 0}, {}, "coord3i.bin", true},
        {"index with a partial entry", {0, 0, 0, 0, 0, 0}, {}, "coord3i.bin", true},
        {"points with a partial record", {0, 0, 0, 0}, std::vector<uint8_t>(17, 0), "coord3.bin", true},
        {"first entry not 0", {1, 0, 0, 0, 1, 0, 0, 0}, p16, "coord3i.bin", false},
        {"last entry beyond the points", {0, 0, 0, 0, 2, 0, 0, 0}, p16, "coord3i.bin", false},
        {"last entry short of the points", {0, 0, 0, 0, 0, 0, 0, 0}, p16, "coord3i.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Path("coord3i.bin"), c.index);
        WriteFileBytes(Path("coord3.bin"), c.points);
        // The same error is expected in both modes, so the first and last entries have to be
        // checked in Open even when nothing is cached.
        for (bool cache : {false, true}) {
            TCoord3File f;
            f.SetDirectory(dir_.string());
            if (c.size)
                ExpectThrowNaming<EWrongFileSize>([&] { f.Open(cache); }, Path(c.file));
            else
                ExpectThrowNaming<EReadError>([&] { f.Open(cache); }, Path(c.file));
            EXPECT_FALSE(f.IsOpen());
        }
    }
}

TEST_F(Coord3FileTest, FallingEntriesRaiseWhenLoadedOrRead) {
    // Entries 0, 3, 1, 3 over three points: record 1 would run backwards.
    WriteFileBytes(Path("coord3i.bin"), {0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0});
    // 48 bytes are three points, which agrees with the last entry. The check of both ends
    // therefore passes and only the order inside is wrong.
    WriteFileBytes(Path("coord3.bin"), std::vector<uint8_t>(48, 0));
    TCoord3File cached;
    cached.SetDirectory(dir_.string());
    // Loading the cache goes through the whole index, so the fall from 3 to 1 shows up in Open.
    // The uncached reader below opens and raises only when a read touches that pair.
    ExpectThrowMessage<EReadError>([&] { cached.Open(true); },
                                   Path("coord3i.bin") + " is damaged: entry 2 (1) is below entry 1 (3)");
    auto f = OpenFile(false);
    TFloatPointArrayEx list;
    // Record 0 uses entries 0 and 3, which are in order: three points and the two extra slots make
    // 5.
    f->ReadSection(0, list);
    EXPECT_EQ(list.Count, 5);
    ExpectThrowNaming<EReadError>([&] { f->ReadSection(1, list); }, Path("coord3i.bin"));
    double x, y;
    ExpectThrowNaming<EReadError>([&] { f->GetCoord(1, 0, x, y); }, Path("coord3i.bin"));
}

TEST_F(Coord3FileTest, StreamConstructor) {
    // Declared before the writer and the readers, which only borrow them and must not outlive
    // them.
    TVeskMemoryStream s3, s3i;
    {
        TCoord3FileWriter w(s3, s3i, 4242);
        w.Add({{1, 2}, {3, 4}});
        w.Add({});
        w.Finish();
    }
    // Both rounds read the same two streams, so closing the first reader must leave them usable
    // for the second.
    for (bool cache : {false, true}) {
        TCoord3File f(cache, 4242, &s3, &s3i);
        EXPECT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Cached(), cache);
        ExpectShapes(f, {{{1, 2}, {3, 4}}, {}});
        f.Close();
        EXPECT_FALSE(f.IsOpen());
    }
    // Without an index stream the constructor does not raise; it leaves the reader closed.
    TCoord3File half(false, 0, &s3, nullptr);
    EXPECT_FALSE(half.IsOpen());
    // Two points of 16 bytes; the empty link adds nothing to this stream.
    EXPECT_EQ(s3.GetSize(), 32);  // the borrowed streams live on
}

TEST_F(Coord3FileTest, ClonesReadOnTheirOwnAfterTheSourceIsGone) {
    const auto shapes = RandomShapes(200, 7);
    WriteShapes(shapes, 31337);
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache);
        TCoord3File clone;
        {
            auto f = OpenFile(cache, 31337);
            f->Clone(clone);
            // The source is closed and then destroyed before the clone reads. The clone must
            // therefore have its own files or cache, and its own copy of the key, which is not set
            // on it here.
            f->Close();
        }
        EXPECT_TRUE(clone.IsOpen());
        EXPECT_EQ(clone.Cached(), cache);
        // The directory was set without a slash at its end; the reader adds one.
        EXPECT_EQ(clone.Directory(), dir_.string() + "/");
        ExpectShapes(clone, shapes);
    }
}

TEST_F(Coord3FileTest, CloneOfHostStreamsKeepsPointsInMemory) {
    TVeskMemoryStream s3, s3i;
    {
        TCoord3FileWriter w(s3, s3i, 5);
        w.Add({{1, 2}});
        w.Finish();
    }
    TCoord3File clone;
    {
        TCoord3File f(false, 5, &s3, &s3i);
        // The source is uncached, yet the clone must report a cache: it holds the points itself
        // instead of reading the host's streams.
        f.Clone(clone);
    }
    EXPECT_TRUE(clone.Cached());
    ExpectShapes(clone, {{{1, 2}}});
}

// Four threads read one uncached reader at once, every record in turn from
// different starts, with ReadSection, GetCount and GetCoord: with the
// library's switch on (the reads take the lock) and off (they take none), on
// the folder's files and on a host's streams. 60,000 links make coord3.bin
// larger than one read window, so that reads leave it.
struct TSharedReaderCase {
    const char* Name;
    // Value that ThreadedFileAccess takes while the case runs.
    bool Switch;
    bool HostStreams;
};

class Coord3FileShared : public Coord3FileTest, public ::testing::WithParamInterface<TSharedReaderCase> {};

TEST_P(Coord3FileShared, ThreadsReadOneUncachedReaderAtOnce) {
    const TSharedReaderCase& c = GetParam();
    const auto shapes = RandomShapes(60000, 99);
    WriteShapes(shapes, 77);
    std::unique_ptr<TCoord3File> f;
    TVeskMemoryStream s3, s3i;
    if (c.HostStreams) {
        s3.LoadFromFile(Path("coord3.bin"));
        s3i.LoadFromFile(Path("coord3i.bin"));
        f = std::make_unique<TCoord3File>(false, 77, &s3, &s3i);
    } else {
        f = OpenFile(false, 77);
        // Guards the premise of the test. A third of the links is empty and the others average 2.5
        // points, so about 100,000 points of 16 bytes are expected, some 1.6 million bytes against
        // a limit of 1,048,576.
        ASSERT_GT(std::filesystem::file_size(Path("coord3.bin")), uint64_t{1} << 20);
    }
    // With a cache the threads would read memory only, and the shared file access would go
    // untested.
    ASSERT_FALSE(f->Cached());
    // ThreadedFileAccess is global to the program. exchange hands back the old value and the
    // destructor restores it on leaving the test, so later tests do not inherit this case's
    // setting.
    struct TSwitch {
        const bool was;
        explicit TSwitch(bool on) : was(ThreadedFileAccess.exchange(on)) {}
        ~TSwitch() { ThreadedFileAccess = was; }
    } setting(c.Switch);
    // One counter per thread. The vector has its full size before the threads start, so the
    // references into it stay valid, and no two threads write the same element.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            TFloatPointArrayEx list;
            int& failed = failures[static_cast<size_t>(t)];
            // With 60,000 records the threads start at 0, 15013, 30026 and 45039. i counts the
            // steps while r wraps around, so each thread reads every record once, far away from
            // where the others are.
            for (int32_t r = (t * 15013) % f->Count(), i = 0; i < f->Count(); ++i, r = (r + 1) % f->Count()) {
                const auto& s = shapes[static_cast<size_t>(r)];
                try {
                    f->ReadSection(r, list);
                    // A wrong count skips the comparison below, which would otherwise index Pnt by
                    // a size that the list may not have.
                    if (list.Count != static_cast<int32_t>(s.size()) + 2 || f->GetCount(r) != list.Count) {
                        ++failed;
                        continue;
                    }
                    for (size_t k = 0; k < s.size(); ++k) {
                        double x, y;
                        f->GetCoord(r, static_cast<uint16_t>(k), x, y);
                        if (!(list.Pnt[k + 1] == s[k]) || x != s[k].x || y != s[k].y) ++failed;
                    }
                } catch (const Exception&) {  // a count read from the wrong place
                    // Counted here because an exception that left the thread's function would end
                    // the whole test program.
                    ++failed;
                }
            }
        });
    }
    // The counters may be read only after all threads have ended.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

INSTANTIATE_TEST_SUITE_P(Readers, Coord3FileShared,
                         ::testing::Values(TSharedReaderCase{"FilesNoSwitch", false, false},
                                           TSharedReaderCase{"FilesSwitch", true, false},
                                           TSharedReaderCase{"HostStreamsNoSwitch", false, true}),
                         [](const auto& i) { return std::string(i.param.Name); });

TEST_F(Coord3FileTest, ReadingAfterCloseRaisesUnlessCached) {
    WriteTinyByHand();
    auto direct = OpenFile(false);
    direct->Close();
    TFloatPointArrayEx list;
    // An uncached reader needs its files for each read, so after Close it has nothing to read from
    // and raises.
    ExpectThrowMessage<Exception>([&] { direct->ReadSection(0, list); }, "Coord3file is not open");
    auto cached = OpenFile(true);
    cached->Close();
    cached->ReadSection(0, list);  // the cache stays until the object goes
    EXPECT_EQ(list.Pnt[1], (TFloatPoint{1.5, 2.5}));
}
