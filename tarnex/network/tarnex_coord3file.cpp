/*
 * Reads and writes the intermediate points of links as a point file and an index of running
 * totals. A reader is attached first: sizes and the two end entries of the index are checked, and
 * a fresh key ties it to the read windows each thread keeps. From then on a request looks up two
 * neighbouring index entries and takes the points between them, either from a decoded cache or by
 * positional reads that are decoded on the spot. The writer produces the same layout link by link,
 * so its calls must come in link order and end with Finish.
 */
#include "network/tarnex_coord3file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

constexpr int64_t RecordSize = 16;

[[noreturn]] void Damaged(const std::string& File, const std::string& What) {
    throw EReadError(Format("%s is damaged: %s", {File, What}));
}

[[noreturn]] void WrongSize(const std::string& File, const std::string& What) {
    throw EWrongFileSize(Format("%s has a wrong size: %s", {File, What}));
}

// Built byte by byte, so the result does not depend on the host's byte order: 10 27 00 00 (hex)
// gives 10000. The casts come before the shifts so that a high top byte is not shifted into the
// sign of an int.
int32_t GetLE32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The low half passes through uint32_t first; widened as a signed value, a low half with its top
// bit set would fill the high half with ones.
int64_t GetLE64(const uint8_t* p) {
    return static_cast<int64_t>(static_cast<uint32_t>(GetLE32(p)) |
                                static_cast<uint64_t>(static_cast<uint32_t>(GetLE32(p + 4))) << 32);
}

// Scrambler position of x of record p; y is the next one. Only the position
// modulo 1024 matters, so wrapping in 32 bits is harmless.
int32_t XPosition(int64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p) * 2u)); }

// Uncached reads go through a window of the reading thread's own, one per
// file of a reader: the links a search or a site run reads follow each other
// in the files, so most reads are copies from it rather than system calls,
// and threads reading one reader at once share nothing. A window is known by
// its reader's key, which no other reader ever gets, so a window of a reader
// since closed is never taken for another's.
// A read that jumps away from the window fills a small one: the links a
// band's blocks are traced round lie all over the files, and filling the
// whole window for each would copy it for a few points. A read that runs on
// from the window's end fills the whole.
constexpr int32_t WindowSize = 1 << 16;
constexpr int32_t JumpWindowSize = 1 << 12;

// While Key is a reader's key, Data holds the file's bytes Start to Start + Size - 1. Size may be
// less than the buffer, after a jump or near the end of the file.
struct TReadWindow {
    uint64_t Key = 0;  // 0: empty
    int64_t Start = 0;
    int32_t Size = 0;
    std::unique_ptr<uint8_t[]> Data;
};

// A thread has one window per slot for all readers together, so two uncached readers used in turn
// on one thread keep displacing each other's bytes. That costs reads, not correctness, as Key is
// compared on each call.
thread_local TReadWindow tWindows[2];  // [0] coord3.bin, [1] coord3i.bin
// Starts at 1 because 0 marks an empty window; atomic because readers may be attached on several
// threads at once.
std::atomic<uint64_t> NextReaderKey{1};

// Count bytes at Position of the reader's file Slot (Key its key).
void ReadThroughWindow(const TVeskStream& S, uint64_t Key, int Slot, int64_t Position, void* Buffer,
                       int32_t Count) {
    // Anything above 16384 bytes goes straight to the caller's buffer and leaves the window as it
    // was. Whatever passes this test therefore fits in a window.
    if (Count > WindowSize / 4) {
        S.ReadBufferAt(Position, Buffer, Count);
        return;
    }
    TReadWindow& w = tWindows[Slot];
    if (w.Key != Key || Position < w.Start || Position + Count > w.Start + w.Size) {
        if (!w.Data) w.Data = std::make_unique_for_overwrite<uint8_t[]>(WindowSize);
        // Must be worked out before Key is cleared below. With a window over bytes 4096..8191, a
        // read of 16 bytes at 8184 overhangs the end, counts as running on and refills 65536 bytes
        // from 8184; a read at 20000 is a jump and fills 4096.
        const bool runsOn = w.Key == Key && Position >= w.Start && Position <= w.Start + w.Size;
        const int32_t size = runsOn ? WindowSize : std::max(JumpWindowSize, Count);
        // The window counts as empty while its buffer is overwritten. If a read throws or falls
        // short, no later call can match the old Key against bytes already replaced.
        w.Key = 0;
        int32_t got = 0;
        // One ReadAt may deliver less than was asked for, so the loop goes on until the window is
        // full or nothing more comes. A short fill is accepted as long as it covers Count.
        while (got < size) {
            const int32_t n = S.ReadAt(Position + got, w.Data.get() + got, size - got);
            if (n <= 0) break;
            got += n;
        }
        if (got < Count) {  // the end of the file, or a failure: said as a direct read says it
            S.ReadBufferAt(Position, Buffer, Count);
            return;
        }
        w.Key = Key;
        w.Start = Position;
        w.Size = got;
    }
    std::memcpy(Buffer, w.Data.get() + (Position - w.Start), static_cast<size_t>(Count));
}

std::unique_ptr<TVeskStream> OpenBuffered(const std::string& FileName) {
    return std::make_unique<TVeskBufferedStream>(
        std::make_unique<TVeskFileStream>(FileName, fmOpenRead | fmShareDenyWrite));
}

}  // namespace

TCoord3File::TCoord3File() = default;

// The names given to Attach serve only for messages here. The scrambler has to exist before
// LoadIntoCache, since points are decoded as they are read.
TCoord3File::TCoord3File(bool cache, int64_t EncKey, TVeskStream* coord3stream, TVeskStream* coord3istream) {
    SetEncryptionKey(EncKey);
    FS = coord3stream;
    FSi = coord3istream;
    if (!FS || !FSi) {
        FS = FSi = nullptr;
        return;
    }
    enc3 = std::make_unique<T32EncryptionArray>(EncKey);
    Attach("coord3.bin", "coord3i.bin");
    FCached = cache;
    SetIsOpen(true);
    if (cache) LoadIntoCache();
}

TCoord3File::~TCoord3File() = default;

// Looks only at the file sizes and the first and last index entries, so opening costs the same for
// any number of links. The entries between are checked by ReadRange for each request, or by
// BuildCache all at once.
void TCoord3File::Attach(const std::string& Name3, const std::string& Name3i) {
    FName3 = Name3;
    FName3i = Name3i;
    const int64_t size3 = FS->GetSize();
    const int64_t size3i = FSi->GetSize();
    if (size3i < 4) WrongSize(Name3i, Format("%d bytes, its first entry alone takes 4", {size3i}));
    if (size3i % 4 != 0) WrongSize(Name3i, Format("%d bytes are no whole number of 4-byte entries", {size3i}));
    if (size3 % RecordSize != 0)
        WrongSize(Name3, Format("%d bytes are no whole number of 16-byte points", {size3}));
    if (size3i / 4 - 1 > std::numeric_limits<int32_t>::max())
        WrongSize(Name3i, Format("%d bytes describe more links than fit a link number", {size3i}));
    // One entry more than there are links: 12 bytes are 3 entries for 2 links, and 4 bytes
    // describe a network without links.
    FCount = static_cast<int32_t>(size3i / 4 - 1);
    // A new key for each attachment, so that windows filled during an earlier opening of this same
    // object no longer match.
    FKey = NextReaderKey++;
    FPoints = size3 / RecordSize;
    uint8_t b[4];
    FSi->ReadBufferAt(0, b, 4);
    const int32_t first = GetLE32(b);
    FSi->ReadBufferAt(size3i - 4, b, 4);
    const int32_t last = GetLE32(b);
    if (first != 0) Damaged(Name3i, Format("its first entry is %d, not 0", {first}));
    // For 160 bytes of points the last entry must be 10. As the entry is a signed 32-bit number,
    // equality also limits FPoints to what fits an int32_t.
    if (last != FPoints)
        Damaged(Name3i, Format("its last entry %d does not match the %d points of %s", {last, FPoints, Name3}));
}

void TCoord3File::Open(bool Cache) {
    if (IsOpen()) return;
    enc3 = std::make_unique<T32EncryptionArray>(EncryptionKey());
    const std::string name3 = Directory() + "coord3.bin";
    const std::string name3i = Directory() + "coord3i.bin";
    for (const std::string* n : {&name3, &name3i})
        if (!std::filesystem::is_regular_file(*n)) throw EFileMissing(*n + " is missing");
    try {
        if (!FS) {
            FSOwned = OpenBuffered(name3);
            FS = FSOwned.get();
        }
        if (!FSi) {
            FSiOwned = OpenBuffered(name3i);
            FSi = FSiOwned.get();
        }
        Attach(name3, name3i);
        FCached = Cache;
        // Close keeps the cache, and the read methods prefer FD to the streams; without this a
        // reopened object would go on answering from the earlier points.
        FD.reset();
        if (Cache) {
            LoadIntoCache();
            FS = FSi = nullptr;
            FSOwned.reset();
            FSiOwned.reset();
        }
    } catch (...) {
        Close();
        throw;
    }
    SetIsOpen(true);
}

// Reads still work afterwards when a cache is held: it contains decoded points, so neither the
// streams nor the scrambler are needed.
void TCoord3File::Close() {
    FS = FSi = nullptr;
    FSOwned.reset();
    FSiOwned.reset();
    enc3.reset();
    SetIsOpen(false);
}

// Needs both streams, so it cannot run again after Open with Cache set, which lets go of them once
// the cache is built.
std::shared_ptr<TCoord3File::TCache> TCoord3File::BuildCache() {
    if (!FS || !FSi) throw Exception("Coord3file is not open");
    auto cache = std::make_shared<TCache>();
    // The whole index first: it is checked before any point is placed.
    cache->Start.resize(static_cast<size_t>(FCount) + 1);
    {
        std::vector<uint8_t> raw(cache->Start.size() * 4);
        for (size_t done = 0; done < raw.size();) {
            const int32_t chunk = static_cast<int32_t>(std::min<size_t>(raw.size() - done, 1 << 20));
            FSi->ReadBufferAt(static_cast<int64_t>(done), raw.data() + done, chunk);
            done += static_cast<size_t>(chunk);
        }
        for (size_t i = 0; i < cache->Start.size(); ++i) cache->Start[i] = GetLE32(raw.data() + 4 * i);
    }
    // Equal neighbours are allowed and mean a link without points. Rising order, together with the
    // first entry 0 and the last FPoints checked by Attach, keeps each entry within 0..FPoints;
    // cached reads rely on this and check no range again.
    for (int32_t i = 0; i < FCount; ++i) {
        const int32_t a = cache->Start[static_cast<size_t>(i)], b = cache->Start[static_cast<size_t>(i) + 1];
        if (b < a) Damaged(FName3i, Format("entry %d (%d) is below entry %d (%d)", {i + 1, b, i, a}));
    }
    cache->Points.resize(static_cast<size_t>(FPoints));

    // Records of consecutive links are contiguous: one pass in pieces of a
    // megabyte. Reports i after link i, as always; the last is FCount - 1.
    TProgressStride report(this, FCount, static_cast<int64_t>(FCount) - 1);
    constexpr int64_t Piece = (1 << 20) / RecordSize;
    int32_t i = 0;
    for (int64_t p = 0;;) {
        while (i < FCount && cache->Start[static_cast<size_t>(i) + 1] <= p) report(i++);
        if (p >= FPoints) break;
        const auto n = static_cast<int32_t>(std::min(FPoints - p, Piece));
        ReadPoints(p, n, cache->Points.data() + p);
        p += n;
    }
    return cache;
}

// FD changes only after the whole build has succeeded; an exception leaves the former cache in
// place.
void TCoord3File::LoadIntoCache() { FD = BuildCache(); }

void TCoord3File::CheckOpenForRead() const {
    if (!FD && !FSi) throw Exception("Coord3file is not open");
}

void TCoord3File::CheckRecord(int32_t RecID) const {
    if (RecID < 0 || RecID >= FCount)
        throw EOutOfRange(Format("Coord3file record %d is outside 0..%d", {RecID, FCount - 1}));
}

// A single 8-byte read fetches both entries. RecID must have passed CheckRecord, which ensures
// that entry RecID + 1 exists.
void TCoord3File::ReadRange(int32_t RecID, int32_t& a, int32_t& b) const {
    uint8_t raw[8];
    ReadThroughWindow(*FSi, FKey, 1, 4 * static_cast<int64_t>(RecID), raw, 8);
    a = GetLE32(raw);
    b = GetLE32(raw + 4);
    if (a < 0 || b < a || b > FPoints)
        Damaged(FName3i, Format("entries %d and %d (%d, %d) do not give a range of the %d points of %s",
                                {RecID, RecID + 1, a, b, FPoints, FName3}));
    // Callers add 2 for the end nodes in 32-bit arithmetic, so room for them is kept here.
    if (b - a > std::numeric_limits<int32_t>::max() - 2)
        Damaged(FName3i, Format("record %d has too many points", {RecID}));
}

void TCoord3File::ReadPoints(int64_t p, int32_t n, TFloatPoint* Out) const {
    static_assert(sizeof(TFloatPoint) == RecordSize, "a point is read in place of its record");
    // The records land where their points go and are decoded in place.
    auto* raw = reinterpret_cast<uint8_t*>(Out);
    // Pieces of at most 64 MB keep the byte count passed on within an int32_t.
    for (int64_t done = 0; done < n;) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(n - done, (1 << 26) / RecordSize));
        ReadThroughWindow(*FS, FKey, 0, RecordSize * (p + done), raw + RecordSize * done,
                          static_cast<int32_t>(RecordSize * chunk));
        done += chunk;
    }
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* r = raw + RecordSize * k;
        const int32_t pos = XPosition(p + k);
        // Both values are taken out before Out[k] is assigned, because the result overwrites the
        // same 16 bytes. The position comes from the record number in the file, not from k: record
        // 5 decodes at 10 and 11 wherever the read began.
        const int64_t x = GetLE64(r), y = GetLE64(r + 8);
        Out[k] = {enc3->Decode(x, pos), enc3->Decode(y, pos + 1)};
    }
}

void TCoord3File::ReadSection(int32_t RecID, TFloatPointArrayEx& List) {
    CheckOpenForRead();
    CheckRecord(RecID);
    if (FD) {
        const int32_t a = FD->Start[static_cast<size_t>(RecID)];
        const int32_t n = FD->Start[static_cast<size_t>(RecID) + 1] - a;
        List.Count = n + 2;
        if (List.Pnt.size() < static_cast<size_t>(List.Count)) List.Pnt.resize(static_cast<size_t>(List.Count));
        std::copy_n(FD->Points.begin() + a, n, List.Pnt.begin() + 1);
        return;
    }
    // Deferred, so the mutex is taken only when the library switch is on, and released on each way
    // out, exceptions included.
    std::unique_lock<std::mutex> lock(FCrit, std::defer_lock);
    if (ThreadedFileAccess) lock.lock();
    int32_t a, b;
    ReadRange(RecID, a, b);
    const int32_t n = b - a;
    if (List.Pnt.size() < static_cast<size_t>(n) + 2) List.Pnt.resize(static_cast<size_t>(n) + 2);
    ReadPoints(a, n, List.Pnt.data() + 1);
    // Set last, so a read that raises leaves the former Count, though elements of Pnt may already
    // be overwritten.
    List.Count = n + 2;
}

int32_t TCoord3File::GetCount(int32_t RecID) {
    CheckOpenForRead();
    CheckRecord(RecID);
    if (FD) return FD->Start[static_cast<size_t>(RecID) + 1] - FD->Start[static_cast<size_t>(RecID)] + 2;
    std::unique_lock<std::mutex> lock(FCrit, std::defer_lock);
    if (ThreadedFileAccess) lock.lock();
    int32_t a, b;
    ReadRange(RecID, a, b);
    return b - a + 2;
}

void TCoord3File::GetCoord(int32_t RecID, uint16_t index, double& X, double& Y) {
    CheckOpenForRead();
    CheckRecord(RecID);
    if (FD) {
        const int32_t a = FD->Start[static_cast<size_t>(RecID)];
        const int32_t n = FD->Start[static_cast<size_t>(RecID) + 1] - a;
        // The comparison is made in signed int: for a link without points n - 1 is -1 and each
        // index is refused.
        if (index > n - 1) throw EOutOfRange(Format("Coord3file.GetCoord index argument %d > %d", {index, n - 1}));
        const TFloatPoint& p = FD->Points[static_cast<size_t>(a) + index];
        X = p.x;
        Y = p.y;
        return;
    }
    std::unique_lock<std::mutex> lock(FCrit, std::defer_lock);
    if (ThreadedFileAccess) lock.lock();
    int32_t a, b;
    ReadRange(RecID, a, b);
    const int32_t n = b - a;
    if (index > n - 1) throw EOutOfRange(Format("Coord3file.GetCoord index argument %d > %d", {index, n - 1}));
    TFloatPoint p;
    ReadPoints(static_cast<int64_t>(a) + index, 1, &p);
    X = p.x;
    Y = p.y;
}

void TCoord3File::Clone(TCoord3File& v) {
    if (&v == this) return;
    v.Close();
    // Close alone would leave v's former cache, which would then be read in place of the copied
    // files.
    v.FD.reset();
    v.SetDirectory(Directory());
    v.SetEncryptionKey(EncryptionKey());
    v.FCount = FCount;
    v.FKey = NextReaderKey++;
    v.FPoints = FPoints;
    v.FName3 = FName3;
    v.FName3i = FName3i;
    v.FCached = FCached;
    v.enc3 = std::make_unique<T32EncryptionArray>(0);
    if (enc3) enc3->Clone(*v.enc3);
    if (FD) {
        // Sharing the pointer is enough: the cache is const once built, and it lives until its
        // last holder lets go.
        v.FD = FD;
    } else if (FSOwned && FSiOwned) {
        // Streams of its own, so that clones read at the same time.
        v.FSOwned = OpenBuffered(FName3);
        v.FSiOwned = OpenBuffered(FName3i);
        v.FS = v.FSOwned.get();
        v.FSi = v.FSiOwned.get();
    } else if (FS && FSi) {
        // A host's streams serve one reader: the clone keeps the points in
        // memory instead.
        std::unique_lock<std::mutex> lock(FCrit, std::defer_lock);
        // The source's mutex, not v's, because v reads through the source's streams during the
        // build.
        if (ThreadedFileAccess) lock.lock();
        v.FS = FS;
        v.FSi = FSi;
        try {
            v.FD = v.BuildCache();
        } catch (...) {
            v.FS = v.FSi = nullptr;
            throw;
        }
        // The streams were lent only for the build. If v kept them, two readers would hold streams
        // meant for one.
        v.FS = v.FSi = nullptr;
        v.FCached = true;
    }
    v.SetIsOpen(IsOpen());
}

// ---- writer -------------------------------------------------------------

TCoord3FileWriter::TCoord3FileWriter(const std::string& Directory, int64_t EncKey) : enc(EncKey) {
    std::string dir = Directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    FOwn3 = std::make_unique<TVeskBufferedStream>(std::make_unique<TVeskFileStream>(dir + "coord3.bin", fmCreate));
    FOwn3i = std::make_unique<TVeskBufferedStream>(std::make_unique<TVeskFileStream>(dir + "coord3i.bin", fmCreate));
    F3 = FOwn3.get();
    F3i = FOwn3i.get();
    // The start of the first link. Each Add appends the end of its link, which is also the start
    // of the next.
    F3i->WriteInt32(0);
}

TCoord3FileWriter::TCoord3FileWriter(TVeskStream& coord3, TVeskStream& coord3i, int64_t EncKey)
    : F3(&coord3), F3i(&coord3i), enc(EncKey) {
    F3i->WriteInt32(0);
}

TCoord3FileWriter::~TCoord3FileWriter() = default;

void TCoord3FileWriter::Add(const TFloatPoint* Points, int32_t n) {
    // The total is formed in 64 bits, so the test itself cannot overflow. Both limits are tested
    // before anything is written, so a refused call leaves the files and counters unchanged.
    if (n < 0 || FPoints + n > std::numeric_limits<int32_t>::max())
        throw EOutOfRange(Format("Coord3file cannot hold %d more points after %d", {n, FPoints}));
    if (FCount == std::numeric_limits<int32_t>::max()) throw EOutOfRange("Coord3file cannot hold more links");
    for (int32_t k = 0; k < n; ++k, ++FPoints) {
        const int32_t pos = XPosition(FPoints);
        F3->WriteInt64(enc.Encode(Points[k].x, pos));
        F3->WriteInt64(enc.Encode(Points[k].y, pos + 1));
    }
    // The running total after this link's points. Adding 3, 0 and 2 points gives the index 0, 3,
    // 3, 5; a link without points still needs its entry, or later links would shift by one.
    F3i->WriteInt32(static_cast<int32_t>(FPoints));
    ++FCount;
}

// Flushes only the streams the writer created; borrowed ones are left to their owner.
void TCoord3FileWriter::Finish() {
    if (FOwn3) FOwn3->Flush();
    if (FOwn3i) FOwn3i->Flush();
}

}  // namespace tarnex
