/*
 * Looks up links by external id and ids by link number in two index files, and writes those files.
 * Open loads or opens both sources, and ReadHeaders checks them and turns the bucket offsets into
 * fPositions. FindIndex then picks a bucket and searches its links by halving, reading the
 * compared ids through ReadAt, while FindExternalid goes straight to the address of a link. The
 * writers must use the same bucket rule, sort order and trimming as FindIndex, or stored ids would
 * no longer be found. Open must succeed before FindIndex is called.
 */
#include "network/tarnex_externid.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>

#include "network/tarnex_coord3file.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// Must stay a power of two: the writers use this value less one as a bit mask, and ReadHeaders
// refuses other counts. The reader takes its own count from the file.
constexpr int32_t DefaultBucketCount = 256;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come before the shifts because a byte promoted to int could be shifted into the sign bit.
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t GetLE64(const uint8_t* p) { return GetLE32(p) | static_cast<uint64_t>(GetLE32(p + 4)) << 32; }

[[noreturn]] void Damaged(const std::string& File, const std::string& What) {
    throw EReadError(Format("%s is damaged: %s", {File, What}));
}

[[noreturn]] void WrongSize(const std::string& File, const std::string& What) {
    throw EWrongFileSize(Format("%s has a wrong size: %s", {File, What}));
}

// The integer conversion of an external id given as text: optional leading
// blanks, a sign, decimal digits or hexadecimal after "$" or "0x"; nothing
// may follow. Hexadecimal takes the full unsigned width and wraps.
int64_t TextToInteger(const std::string& S, int Bits) {
    const auto fail = [&]() -> int64_t { throw EConvertError(Format("'%s' is not a valid integer value", {S})); };
    size_t i = 0;
    while (i < S.size() && S[i] == ' ') ++i;
    bool negative = false;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
    bool hex = false;
    if (i < S.size() && S[i] == '$') {
        hex = true, ++i;
    } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
        hex = true, i += 2;
    }
    // Text without a single digit ends here: an empty string, blanks alone, "-" or "$".
    if (i == S.size()) fail();
    const uint64_t umax = Bits == 64 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFull;
    uint64_t v = 0;
    for (; i < S.size(); ++i) {
        const char c = S[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return fail();
        const uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, so v never wraps. With 32 bits and decimal digits, v =
        // 429496729 still takes a 5, since (4294967295 - 5) / 10 = 429496729, but a 6 lowers the
        // limit to 429496728 and fails.
        if (v > (umax - static_cast<uint64_t>(d)) / base) fail();
        v = v * base + static_cast<uint64_t>(d);
    }
    // With 32 bits "$FFFFFFFF" becomes -1, and so does "-$1"; with 64 bits "$FFFFFFFF" stays
    // 4294967295.
    if (hex) {
        const uint64_t u = negative ? 0 - v : v;
        return Bits == 64 ? static_cast<int64_t>(u) : static_cast<int32_t>(static_cast<uint32_t>(u));
    }
    // The magnitude may reach the maximum + 1 for the negative bound.
    const uint64_t smax = Bits == 64 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int32_t>::max();
    // With 32 bits "-2147483648" passes and "2147483648" fails. The negation below is done
    // unsigned, because the magnitude of the lowest 64-bit value does not fit in int64_t.
    if (v > smax + (negative ? 1u : 0u)) fail();
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Without leading and trailing blanks and control characters (U+0000 too).
std::u16string_view TrimUnits(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    // The result is a view into the caller's text, so it must be copied before that text goes
    // away. Text made only of blanks gives an empty view.
    return s.substr(b, e - b);
}

// At positions: the stream may be one that other threads read meanwhile.
std::vector<uint8_t> ReadWholeStream(TVeskStream& S, const std::string& Name) {
    const int64_t size = S.GetSize();
    if (size < 0) throw EReadError(Format("%s cannot be read", {Name}));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int64_t done = 0; done < size;) {
        // The count of one read is 32 bits wide, so larger files are fetched in pieces of at most
        // 16777216 bytes.
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 24));
        S.ReadBufferAt(done, bytes.data() + done, chunk);
        done += chunk;
    }
    return bytes;
}

}  // namespace

// ---- TSource ------------------------------------------------------------

void TExternalID::TSource::ReadAt(int64_t Offset, void* Buffer, int32_t Count) const {
    // Count is subtracted from Size instead of added to Offset, as that sum could overflow for an
    // offset taken from a damaged file. With Size 100 and Count 4, offset 96 is the last one
    // accepted.
    if (Offset < 0 || Count < 0 || Offset > Size - Count)
        Damaged(FileName, Format("%d bytes at offset %d lie beyond its %d bytes", {Count, Offset, Size}));
    if (Data) {
        std::memcpy(Buffer, Data->data() + Offset, static_cast<size_t>(Count));
        return;
    }
    if (!Stream) Damaged(FileName, "it is not open");
    // At a position, so that threads looking up ids at once share nothing.
    Stream->ReadBufferAt(Offset, Buffer, Count);
}

// FileName is kept. Owned is freed before Stream is cleared, since Stream may point into it; a
// host's stream is only forgotten, not freed.
void TExternalID::TSource::Reset() {
    Data.reset();
    Owned.reset();
    Stream = nullptr;
    Size = 0;
}

// ---- TExternalID --------------------------------------------------------

TExternalID::TExternalID() = default;

TExternalID::TExternalID(TVeskStream* aStream1, TVeskStream* aStream2)
    : fHostStream1(aStream1), fHostStream2(aStream2) {}

TExternalID::~TExternalID() { Close(); }

// Fills S in one of two forms: Data for a cached source, Stream otherwise, with Owned set as well
// if the file was opened here. A host stream takes precedence over the directory, and Name then
// serves for messages only.
void TExternalID::OpenSource(TSource& S, TVeskStream* HostStream, const std::string& Name, bool Cache) {
    S.Reset();
    S.FileName = HostStream ? Name : Directory() + Name;
    if (HostStream) {
        if (Cache) {
            S.Data = std::make_shared<const std::vector<uint8_t>>(ReadWholeStream(*HostStream, S.FileName));
            S.Size = static_cast<int64_t>(S.Data->size());
        } else {
            S.Stream = HostStream;
            S.Size = HostStream->GetSize();
        }
        return;
    }
    auto file = std::make_unique<TVeskFileStream>(S.FileName, fmOpenRead | fmShareDenyWrite);
    // When cached, the local file stream is destroyed on return and only the bytes remain.
    if (Cache) {
        S.Data = std::make_shared<const std::vector<uint8_t>>(ReadWholeStream(*file, S.FileName));
        S.Size = static_cast<int64_t>(S.Data->size());
    } else {
        // The size is taken before the move, which leaves file null.
        S.Size = file->GetSize();
        S.Owned = std::move(file);
        S.Stream = S.Owned.get();
    }
}

void TExternalID::Open(bool cache1, bool cache2) {
    std::lock_guard<std::mutex> lock(Crit);
    // Cleared first, so that an exception from any later step leaves the index marked as not open.
    // OpenSource resets its source itself, so opening again without Close works.
    SetIsOpen(false);
    OpenSource(fIndex1, fHostStream1, "index1.bin", cache1);
    OpenSource(fIndex2, fHostStream2, "index2.bin", cache2);
    ReadHeaders();
    SetIsOpen(true);
}

// The order matters: the id kind must be known before IdAddress can be used, and the bucket count
// must be checked before the table is sized from it.
void TExternalID::ReadHeaders() {
    const std::string& n1 = fIndex1.FileName;
    const std::string& n2 = fIndex2.FileName;
    if (fIndex1.Size < 4) WrongSize(n1, Format("%d bytes, the header alone takes 4", {fIndex1.Size}));
    if (fIndex2.Size < 4) WrongSize(n2, Format("%d bytes, the bucket count alone takes 4", {fIndex2.Size}));

    uint8_t head[4];
    fIndex1.ReadAt(0, head, 4);
    fStringlength = head[0];
    // Only the value 1 selects 64-bit offsets. The 255 that WriteHeader puts here for 64-bit ids
    // with narrow offsets therefore gives 4.
    const int64_t width = head[1] == 1 ? 8 : 4;
    // The distance between two neighbouring links is the size of one id: for text ids of 10 units
    // it is 24 - 4 = 20 bytes.
    const int64_t idsize = IdAddress(2) - IdAddress(1);
    if ((fIndex1.Size - 4) % idsize != 0)
        WrongSize(n1, Format("%d bytes are no whole number of %d-byte ids after the header", {fIndex1.Size, idsize}));
    const int64_t links1 = (fIndex1.Size - 4) / idsize;

    uint8_t count[4];
    fIndex2.ReadAt(0, count, 4);
    const uint32_t b = GetLE32(count);
    // FindIndex masks with the count less one, which reaches all buckets only if the count is a
    // power of two.
    if (b == 0 || !std::has_single_bit(b)) Damaged(n2, Format("the bucket count %u is no power of two", {b}));
    // The list entries begin here: for 256 buckets at byte 1028 with 32-bit offsets, or 2052 with
    // 64-bit ones.
    const int64_t tableEnd = 4 + static_cast<int64_t>(b) * width;
    if (tableEnd > fIndex2.Size)
        WrongSize(n2, Format("%d bytes cannot hold a table of %u buckets", {fIndex2.Size, b}));
    if ((fIndex2.Size - tableEnd) % 4 != 0)
        WrongSize(n2, Format("%d bytes are no whole number of link entries after the bucket table", {fIndex2.Size}));
    // Stays 0 until the whole table has passed, so that after an exception below FindExternalid
    // refuses any link number.
    fMaxIndex = 0;
    fNumRecords = static_cast<int32_t>(b);
    const int64_t entries = (fIndex2.Size - tableEnd) / 4;
    // Each link must have one id in the first file and one entry in the second, so the two counts
    // have to agree.
    if (entries != links1)
        Damaged(n2, Format("it lists %d links, %s holds the ids of %d", {entries, n1, links1}));
    if (entries > std::numeric_limits<int32_t>::max()) Damaged(n2, Format("%d links are too many", {entries}));

    // Offsets as entry numbers; they must lie within the lists and never fall.
    std::vector<uint8_t> table(static_cast<size_t>(tableEnd - 4));
    fIndex2.ReadAt(4, table.data(), static_cast<int32_t>(table.size()));
    auto positions = std::make_shared<std::vector<int64_t>>(static_cast<size_t>(b) + 1);
    // Starting at tableEnd keeps the first list from reaching back into the table. Equal
    // neighbouring offsets are allowed and mean an empty bucket. A 64-bit offset with its top bit
    // set turns negative and fails the same test.
    int64_t previous = tableEnd;
    for (uint32_t i = 0; i < b; ++i) {
        const int64_t off = width == 8 ? static_cast<int64_t>(GetLE64(table.data() + static_cast<size_t>(i) * 8))
                                       : static_cast<int64_t>(GetLE32(table.data() + static_cast<size_t>(i) * 4));
        if (off < previous || off > fIndex2.Size || off % 4 != 0)
            Damaged(n2, Format("the offset %d of bucket %u lies outside %d..%d or is not on an entry",
                               {off, i, previous, fIndex2.Size}));
        (*positions)[i] = off / 4;
        previous = off;
    }
    (*positions)[b] = fIndex2.Size / 4;
    // A new vector replaces the old one instead of changing it, because clones may still share the
    // old one. Example: lists starting at bytes 1028 and 1040 become entries 257 and 260, so
    // bucket 0 holds entries 257 to 259.
    fPositions = std::move(positions);
    fMaxIndex = static_cast<int32_t>(entries);
}

void TExternalID::CheckLinkCount(int32_t LinkCount) const {
    if (fMaxIndex != LinkCount)
        WrongSize(fIndex1.FileName,
                  Format("it holds the ids of %d links, the network has %d", {fMaxIndex, LinkCount}));
}

// Link 3 lies at byte 12 with 32-bit ids, at 20 with 64-bit ids and at 44 with text ids of 10
// units. Link is widened first so that the products are computed in 64 bits.
int64_t TExternalID::IdAddress(int32_t Link) const {
    const int64_t l = static_cast<int64_t>(Link) - 1;
    if (fStringlength == 0) return 4 + 4 * l;
    if (fStringlength == 255) return 4 + 8 * l;
    return 4 + 2 * static_cast<int64_t>(fStringlength) * l;
}

// fPositions and the header values stay as they are; it is the open flag that makes FindIndex
// refuse afterwards.
void TExternalID::Close() {
    fIndex1.Reset();
    fIndex2.Reset();
    SetIsOpen(false);
}

// Entry counts 4-byte words from the start of the file, as fPositions does. Open does not look at
// the list contents, so a link number is checked here before it is used to compute an address in
// the first file.
int32_t TExternalID::LinkAt(int64_t Entry) const {
    uint8_t b[4];
    fIndex2.ReadAt(4 * Entry, b, 4);
    const int32_t link = static_cast<int32_t>(GetLE32(b));
    if (link < 1 || link > fMaxIndex)
        Damaged(fIndex2.FileName, Format("entry %d names link %d, outside 1..%d", {Entry, link, fMaxIndex}));
    return link;
}

// 32-bit ids are sign-extended: four bytes of 0xFF give -1, the same value that TextToInteger
// yields for "-1", so both sides compare as int64_t.
int64_t TExternalID::ReadIntId(int32_t Link) const {
    uint8_t b[8];
    if (fStringlength == 0) {
        fIndex1.ReadAt(IdAddress(Link), b, 4);
        return static_cast<int32_t>(GetLE32(b));
    }
    fIndex1.ReadAt(IdAddress(Link), b, 8);
    return static_cast<int64_t>(GetLE64(b));
}

// Only for text ids. A kind of 255 would ask for 510 bytes, while raw holds 508. Trimming removes
// the zero padding and gives the same form as the keys the writer sorted.
std::u16string TExternalID::ReadTextId(int32_t Link) const {
    // At most 254 code units: the bytes fit on the stack of the reading thread.
    uint8_t raw[2 * 254];
    const size_t size = 2 * static_cast<size_t>(fStringlength);
    fIndex1.ReadAt(IdAddress(Link), raw, static_cast<int32_t>(size));
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return std::u16string(TrimUnits(units));
}

bool TExternalID::FindIndex(const std::string& externalid, int32_t& iindex) {
    // Built unlocked and locked only if the switch is set; its destructor then releases the mutex
    // on each way out, exceptions included.
    std::unique_lock<std::mutex> lock(Crit, std::defer_lock);
    if (ThreadedFileAccess) lock.lock();
    iindex = 0;
    if (!IsOpen() || !fPositions) throw Exception("External id index is not open");
    const uint32_t mask = static_cast<uint32_t>(fNumRecords) - 1;
    const bool textual = fStringlength != 0 && fStringlength != 255;
    int64_t key = 0;
    std::u16string textKey;
    uint32_t bucket;
    if (!textual) {
        key = TextToInteger(externalid, fStringlength == 0 ? 32 : 64);
        // The same rule as IntegerBuckets: with 256 buckets, id 300 goes to bucket 44 and id -1 to
        // bucket 255.
        bucket = static_cast<uint32_t>(static_cast<uint64_t>(key)) & mask;
    } else {
        textKey = Utf8ToUtf16(externalid);
        // The text is hashed as given, so it matches only in the trimmed form that the writer
        // hashed.
        bucket = static_cast<uint32_t>(StringHash(externalid, static_cast<int32_t>(mask)));
    }
    // Both bounds are inclusive. An empty bucket gives hi = lo - 1 and the loop is skipped; the
    // last bucket can look one place further because fPositions has an extra closing element.
    int64_t lo = (*fPositions)[bucket];
    int64_t hi = (*fPositions)[bucket + 1] - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const int32_t link = LinkAt(mid);
        int c;
        if (textual) {
            // Compares by UTF-16 code units, the order in which the writer sorted the keys. Any
            // other order, such as one by language, would send the search into the wrong half.
            const int r = textKey.compare(ReadTextId(link));
            c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else {
            const int64_t id = ReadIntId(link);
            c = key < id ? -1 : (key > id ? 1 : 0);
        }
        if (c == 0) {
            iindex = link;
            return true;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return false;
}

std::string TExternalID::FindExternalid(int32_t iindex) {
    std::unique_lock<std::mutex> lock(Crit, std::defer_lock);
    if (ThreadedFileAccess) lock.lock();
    // The check has to come before the address is computed: with 32-bit ids link 0 would give
    // address 0, and ReadAt would return the header as an id.
    if (iindex < 1 || iindex > fMaxIndex)
        throw EOutOfRange(Format("Index should be from 1 to %d (is %d)", {fMaxIndex, iindex}));
    if (fStringlength == 0 || fStringlength == 255) return std::to_string(ReadIntId(iindex));
    return Utf16ToUtf8(ReadTextId(iindex));
}

void TExternalID::Clone(TExternalID& v) {
    // Cloning onto itself would lock the same mutex twice and then discard its own sources.
    if (&v == this) return;
    // Takes both mutexes without deadlock, even when two objects are cloned into each other at the
    // same time.
    std::scoped_lock lock(Crit, v.Crit);
    v.fIndex1.Reset();
    v.fIndex2.Reset();
    // Must come before SetDirectory, which ignores the new folder while v is open.
    v.SetIsOpen(false);
    v.SetDirectory(Directory());
    v.SetEncryptionKey(EncryptionKey());
    // A later Open of v therefore reads the files in its directory, not the streams it was once
    // given.
    v.fHostStream1 = nullptr;
    v.fHostStream2 = nullptr;
    // A source that is closed has none of the three, so only its name and size are copied.
    const auto copySource = [](const TSource& from, TSource& to) {
        to.FileName = from.FileName;
        to.Size = from.Size;
        if (from.Data) {
            to.Data = from.Data;
        } else if (from.Owned) {
            // A stream of its own on the same file, so both can read at once.
            to.Owned = std::make_unique<TVeskFileStream>(from.FileName, fmOpenRead | fmShareDenyWrite);
            to.Stream = to.Owned.get();
        } else if (from.Stream) {
            // A host's stream cannot be shared between threads or outlive
            // the host: the clone keeps the bytes in memory.
            to.Data = std::make_shared<const std::vector<uint8_t>>(ReadWholeStream(*from.Stream, from.FileName));
            to.Size = static_cast<int64_t>(to.Data->size());
        }
    };
    copySource(fIndex1, v.fIndex1);
    copySource(fIndex2, v.fIndex2);
    v.fNumRecords = fNumRecords;
    v.fPositions = fPositions;
    v.fMaxIndex = fMaxIndex;
    v.fStringlength = fStringlength;
    // Set last, so that an exception while copying a source leaves v marked as not open.
    v.SetIsOpen(IsOpen());
}

// ---- writers ------------------------------------------------------------

namespace {

// Writes index2.bin for ids already given their buckets; Order lists the
// links (0-based) sorted by bucket, then id.
void WriteIndex2(TVeskStream& Index2, const std::vector<uint32_t>& Buckets, const std::vector<int32_t>& Order,
                 bool Wide) {
    const int64_t B = DefaultBucketCount;
    const int64_t tableEnd = 4 + B * (Wide ? 8 : 4);
    std::vector<int64_t> counts(static_cast<size_t>(B), 0);
    for (uint32_t b : Buckets) ++counts[b];
    Index2.WriteInt32(static_cast<int32_t>(B));
    // Running byte offset of the next list. With 32-bit offsets and two links in bucket 0, bucket
    // 0 starts at 1028 and bucket 1 at 1036; an empty bucket repeats the offset of its successor.
    int64_t off = tableEnd;
    for (int64_t i = 0; i < B; ++i) {
        if (Wide)
            Index2.WriteInt64(off);
        else
            Index2.WriteUInt32(static_cast<uint32_t>(off));
        off += 4 * counts[static_cast<size_t>(i)];
    }
    for (int32_t l : Order) Index2.WriteInt32(l + 1);
}

// The links (0-based) grouped by bucket, each group in link order: bucket b
// fills Starts[b] .. Starts[b + 1] - 1 of the result. Sorting the groups one
// by one then gives index2.bin's order with every sort small and in cache.
std::vector<int32_t> GroupByBucket(const std::vector<uint32_t>& Buckets, std::vector<int64_t>& Starts) {
    Starts.assign(DefaultBucketCount + 1, 0);
    // Counted one place up, so that the running sum turns counts into starts. Buckets {2, 0, 2}
    // give starts 0, 1, 1, 3 and the order {1, 0, 2}.
    for (uint32_t b : Buckets) ++Starts[b + 1];
    for (size_t b = 0; b < DefaultBucketCount; ++b) Starts[b + 1] += Starts[b];
    // A separate copy is advanced while filling, because the caller still needs the unchanged
    // starts to find the groups.
    std::vector<int64_t> next(Starts.begin(), Starts.end() - 1);
    std::vector<int32_t> order(Buckets.size());
    for (size_t i = 0; i < Buckets.size(); ++i) order[static_cast<size_t>(next[Buckets[i]]++)] = static_cast<int32_t>(i);
    return order;
}

// index2.bin's order of integer ids: by bucket, then by id. Each bucket is
// sorted as (id, link) pairs side by side; comparing through the links would
// reach into the whole id array and miss the cache on almost every compare.
template <typename T>
std::vector<int32_t> IntegerOrder(const std::vector<T>& ids, const std::vector<uint32_t>& Buckets) {
    std::vector<int64_t> starts;
    std::vector<int32_t> order = GroupByBucket(Buckets, starts);
    std::vector<std::pair<T, int32_t>> run;
    for (size_t b = 0; b < DefaultBucketCount; ++b) {
        const auto first = order.begin() + starts[b], last = order.begin() + starts[b + 1];
        run.clear();
        for (auto it = first; it != last; ++it) run.emplace_back(ids[static_cast<size_t>(*it)], *it);
        // Pairs compare by id first and link second, so equal ids end up side by side, where
        // RepeatedId looks for them.
        std::sort(run.begin(), run.end());
        std::transform(run.begin(), run.end(), first, [](const auto& e) { return e.second; });
    }
    return order;
}

// Ids are widened with their sign before masking, so a 32-bit id lands in the bucket that
// FindIndex derives from its 64-bit key.
template <typename T>
std::vector<uint32_t> IntegerBuckets(const std::vector<T>& ids) {
    std::vector<uint32_t> buckets(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        buckets[i] = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(ids[i]))) &
                     (DefaultBucketCount - 1);
    return buckets;
}

// The first place in Order whose id equals the one before it, 0 when the
// ids are unique (equal ids are side by side in index2.bin's order).
template <typename T>
size_t RepeatedId(const std::vector<T>& ids, const std::vector<int32_t>& Order) {
    // Starts at 1, which leaves 0 free to mean that nothing was found.
    for (size_t i = 1; i < Order.size(); ++i)
        if (ids[static_cast<size_t>(Order[i])] == ids[static_cast<size_t>(Order[i - 1])]) return i;
    return 0;
}

// Judged by the size the file would have with 32-bit offsets: up to 536870654 links stay narrow,
// one more needs the wide table.
bool NeedsWide(size_t Count, bool Offsets64) {
    return Offsets64 || 4 + DefaultBucketCount * 4 + 4 * static_cast<int64_t>(Count) > std::numeric_limits<int32_t>::max();
}

// Header word: byte 0 the kind, byte 1 the offset flag.
void WriteHeader(TVeskStream& Index1, uint8_t Kind, bool Wide) {
    // 64-bit ids with 32-bit offsets: the word -1. Byte 1 always says the
    // width, so adding 256 to -1 never turns 64-bit offsets into 32-bit ones.
    const uint8_t filler = Kind == 255 ? 0xFF : 0;
    // 64-bit ids give 255, 255, 255, 255 with narrow offsets and 255, 1, 255, 255 with wide ones;
    // text ids of 10 units with wide offsets give 10, 1, 0, 0.
    const uint8_t head[4] = {Kind, static_cast<uint8_t>(Wide ? 1 : filler), filler, filler};
    Index1.WriteBuffer(head, 4);
}

// Sorting and the duplicate check finish before the first write, so refused ids leave both streams
// untouched.
template <typename T>
void WriteIntegerIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<T>& ids, bool Offsets64) {
    if (ids.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EInvalidParameter("Too many links for an external id index");
    const std::vector<uint32_t> buckets = IntegerBuckets(ids);
    const std::vector<int32_t> order = IntegerOrder(ids, buckets);
    if (const size_t i = RepeatedId(ids, order))
        throw EInvalidParameter(
            Format("Duplicate external id %s", {std::to_string(ids[static_cast<size_t>(order[i])])}));
    const bool wide = NeedsWide(ids.size(), Offsets64);
    WriteHeader(Index1, sizeof(T) == 8 ? 255 : 0, wide);
    // Written in link order, not in sorted order, because IdAddress computes the place of an id
    // from its link number alone.
    for (T id : ids) {
        if constexpr (sizeof(T) == 8)
            Index1.WriteInt64(id);
        else
            Index1.WriteInt32(id);
    }
    WriteIndex2(Index2, buckets, order, wide);
}

template <typename T>
void WriteFiles(const std::string& Directory, const T& Write) {
    std::string dir = Directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // Both files are complete or neither is left behind.
    try {
        // Both streams live inside the try block, so they are already destroyed when the handler
        // removes the files.
        TVeskBufferedStream i1(std::make_unique<TVeskFileStream>(dir + "index1.bin", fmCreate));
        TVeskBufferedStream i2(std::make_unique<TVeskFileStream>(dir + "index2.bin", fmCreate));
        // The ids are checked in this call, after both files have been created, so a refused list
        // also ends in their removal.
        Write(i1, i2);
        // Flushed here so that an exception while writing the last bytes still reaches the
        // handler.
        i1.Flush();
        i2.Flush();
    } catch (...) {
        std::remove((dir + "index1.bin").c_str());
        std::remove((dir + "index2.bin").c_str());
        throw;
    }
}

}  // namespace

bool HasRepeatedIds(const std::vector<int64_t>& ids) {
    return RepeatedId(ids, IntegerOrder(ids, IntegerBuckets(ids))) != 0;
}

void WriteExternalIdIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<int32_t>& ids,
                          bool Offsets64) {
    WriteIntegerIndex(Index1, Index2, ids, Offsets64);
}

void WriteExternalIdIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<int64_t>& ids,
                          bool Offsets64) {
    WriteIntegerIndex(Index1, Index2, ids, Offsets64);
}

void WriteExternalIdIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<std::string>& ids,
                          int32_t Width, bool Offsets64) {
    // 0 and 255 in the kind byte mark integer ids, so a text width cannot use them.
    if (Width < 1 || Width > 254) throw EInvalidParameter(Format("Text id width %d is outside 1..254", {Width}));
    if (ids.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EInvalidParameter("Too many links for an external id index");
    // The stored form is what the reader compares: trimmed, then padded.
    std::vector<std::u16string> keys(ids.size());
    std::vector<uint32_t> buckets(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        // The copy is made within the same expression, while the temporary behind the trimmed view
        // still exists.
        keys[i] = std::u16string(TrimUnits(Utf8ToUtf16(ids[i])));
        // Measured after trimming and in UTF-16 code units, so a character stored as a surrogate
        // pair counts as two.
        if (keys[i].size() > static_cast<size_t>(Width))
            throw EInvalidParameter(Format("External id %s is longer than %d characters", {ids[i], Width}));
        // Hashes the trimmed key converted back to UTF-8, not the caller's text, so that blanks
        // around an id do not change its bucket.
        buckets[i] = static_cast<uint32_t>(StringHash(Utf16ToUtf8(keys[i]), DefaultBucketCount - 1));
    }
    std::vector<int64_t> starts;
    std::vector<int32_t> order = GroupByBucket(buckets, starts);
    for (size_t b = 0; b < DefaultBucketCount; ++b)
        std::sort(order.begin() + starts[b], order.begin() + starts[b + 1], [&](int32_t x, int32_t y) {
            return keys[static_cast<size_t>(x)] < keys[static_cast<size_t>(y)];
        });
    // Trimmed keys are compared, so "A" and "A " count as duplicates, and at most one id may be
    // empty.
    for (size_t i = 1; i < order.size(); ++i)
        if (keys[static_cast<size_t>(order[i])] == keys[static_cast<size_t>(order[i - 1])])
            throw EInvalidParameter(Format("Duplicate external id %s", {ids[static_cast<size_t>(order[i])]}));
    const bool wide = NeedsWide(ids.size(), Offsets64);
    WriteHeader(Index1, static_cast<uint8_t>(Width), wide);
    std::vector<uint8_t> rec(static_cast<size_t>(Width) * 2);
    for (const std::u16string& k : keys) {
        // The buffer is reused, so it is cleared first; otherwise a short id would keep the tail
        // of a longer one before it. With Width 3, "AB" is stored as the bytes 65, 0, 66, 0, 0, 0.
        std::fill(rec.begin(), rec.end(), 0);
        for (size_t j = 0; j < k.size(); ++j) {
            rec[2 * j] = static_cast<uint8_t>(k[j] & 0xFF);
            rec[2 * j + 1] = static_cast<uint8_t>(k[j] >> 8);
        }
        Index1.WriteBuffer(rec.data(), static_cast<int32_t>(rec.size()));
    }
    WriteIndex2(Index2, buckets, order, wide);
}

void WriteExternalIdIndexFiles(const std::string& Directory, const std::vector<int32_t>& ids, bool Offsets64) {
    WriteFiles(Directory, [&](TVeskStream& a, TVeskStream& b) { WriteExternalIdIndex(a, b, ids, Offsets64); });
}

void WriteExternalIdIndexFiles(const std::string& Directory, const std::vector<int64_t>& ids, bool Offsets64) {
    WriteFiles(Directory, [&](TVeskStream& a, TVeskStream& b) { WriteExternalIdIndex(a, b, ids, Offsets64); });
}

void WriteExternalIdIndexFiles(const std::string& Directory, const std::vector<std::string>& ids, int32_t Width,
                               bool Offsets64) {
    WriteFiles(Directory,
               [&](TVeskStream& a, TVeskStream& b) { WriteExternalIdIndex(a, b, ids, Width, Offsets64); });
}

}  // namespace tarnex
