/*
 * Keeps link sequences as records in an array whose index is the id, and finds them through
 * buckets keyed by the last link modulo HashSize. One bit per link tells whether some reachable
 * sequence ends there, so records, buckets and bits have to change together, which is the work of
 * Add. Both imports and Swap feed their entries through Add, while the exports and Swap walk the
 * buckets and therefore pass over removed records. Binary import checks a whole file before the
 * first Add; text import adds line by line.
 */
#include "network/tarnex_turn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_io.h"
#include "gis/tarnex_textfilewriter.h"

namespace tarnex {

namespace {

// Builds the file in memory (it is smaller than the set it comes from) and
// writes it in one go; a failure removes the partial file before the error
// goes on.
template <typename F>
void WriteNewFile(const std::string& filename, F&& write) {
    TVeskMemoryStream memory;
    // Runs outside the try block, so an exception while the content is being built leaves a file
    // already under that name alone.
    write(static_cast<TVeskStream&>(memory));
    try {
        memory.SaveToFile(filename);
    } catch (...) {
        std::remove(filename.c_str());
        throw;
    }
}

// Order counts: 1,2,3 and 3,2,1 are different restrictions.
bool SameLinks(const TIntegerList& a, const TIntegerList& b) {
    if (a.Count() != b.Count()) return false;
    for (int32_t i = 0; i < a.Count(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

TTurnRestrictions::TTurnRestrictions(int32_t size) : Fsize(size) {
    if (size < 0) throw EOutOfRange(Format("Link count must be >=0: %d", {size}));
    // Bits are indexed by link number directly, so link Fsize needs one more place and bit 0 stays
    // unused.
    B.SetSize(int64_t(size) + 1);
}

TTurnRestrictions::~TTurnRestrictions() = default;

void TTurnRestrictions::CheckLinks(const TIntegerList& links) const {
    if (links.Count() == 0) throw EInvalidParameter("Turn restriction without links");
    for (const int32_t link : links) {
        if (link < 1) throw EOutOfRange(Format("Link-ID must be >=1: %d", {link}));
        if (link > Fsize) throw EOutOfRange(Format("Link-ID must be <=%d: %d", {Fsize, link}));
    }
}

// Returns the position inside the bucket, not the restriction id, because Add needs the position
// to erase the entry. The id is bucket[position]; -1 means not found.
int32_t TTurnRestrictions::FindInBucket(const std::vector<int32_t>& bucket, const TIntegerList& links) const {
    for (size_t k = 0; k < bucket.size(); ++k)
        if (SameLinks(TTR[static_cast<size_t>(bucket[k])].links, links)) return static_cast<int32_t>(k);
    return -1;
}

void TTurnRestrictions::Add(const TTurnRestriction& item) {
    const TIntegerList& links = item.links;
    CheckLinks(links);
    // Only the two-link form is dropped; a longer sequence may repeat a link. The test comes after
    // CheckLinks, so a bad link number still raises an error.
    if (links.Count() == 2 && links[0] == links[1]) return;
    const int32_t last = links.Last();
    if (Fhash.empty()) {
        if (item.value == 0) return;  // nothing to remove from an empty set
        Fhash.resize(HashSize);
    }
    // Different last links can share a bucket: 65010 % 65003 is 7, the bucket of link 7 too. Code
    // that reads a bucket must therefore compare links and not trust the bucket number.
    auto& bucket = Fhash[static_cast<size_t>(last % HashSize)];
    const int32_t found = bucket ? FindInBucket(*bucket, links) : -1;

    if (item.value != 0) {
        if (found >= 0) {
            // The record is changed in place, so the restriction keeps its id and its place in the
            // bucket.
            TTR[static_cast<size_t>((*bucket)[static_cast<size_t>(found)])].value = item.value;
            return;
        }
        if (TTRcount == TTRcapacity) {
            // Growth in steps: 0, 4, 8, 12, 28, 44, 60, 76, and from there by a quarter, so 76
            // becomes 95.
            const int32_t delta = TTRcapacity > 64 ? TTRcapacity / 4 : (TTRcapacity > 8 ? 16 : 4);
            TTRcapacity += delta;
            TTR.reserve(static_cast<size_t>(TTRcapacity));
        }
        TTurnRestriction record;
        links.Clone(record.links);
        record.value = item.value;
        TTR.push_back(std::move(record));
        if (!bucket) bucket = std::make_unique<std::vector<int32_t>>();
        // TTRcount equals the record's index only because each push_back to TTR is paired with
        // this increment. Removal leaves TTR alone, so ids already handed out do not shift.
        bucket->push_back(TTRcount++);
        B.SetBit2(last, true);
        return;
    }

    if (found < 0) return;
    bucket->erase(bucket->begin() + found);
    // The bit may be cleared only when no other sequence ends with this link. A non-empty bucket
    // does not prove that, since its entries may end with another link of the same remainder.
    const bool stillEnds = std::any_of(bucket->begin(), bucket->end(), [&](int32_t id) {
        return TTR[static_cast<size_t>(id)].links.Last() == last;
    });
    if (!stillEnds) B.SetBit2(last, false);
}

void TTurnRestrictions::AddSimple(int32_t link1, int32_t link2, float value) {
    TTurnRestriction item;
    item.links.Add(link1);
    item.links.Add(link2);
    item.value = value;
    Add(item);
}

// Fsize stays, so the set can be filled again for the same network; ids then start from 0.
void TTurnRestrictions::Clear() {
    B.SetAllFalse();
    TTR.clear();
    TTR.shrink_to_fit();
    TTRcount = 0;
    TTRcapacity = 0;
    Fhash.clear();
    Fhash.shrink_to_fit();
}

void TTurnRestrictions::Clone(TTurnRestrictions& v) const {
    // Without this test, clearing v.TTR below would wipe the source.
    if (&v == this) return;
    v.Fsize = Fsize;
    B.Clone(v.B);
    v.TTR.clear();
    v.TTR.reserve(static_cast<size_t>(TTRcapacity));
    for (const TTurnRestriction& r : TTR) {
        TTurnRestriction copy;
        r.links.Clone(copy.links);
        copy.value = r.value;
        v.TTR.push_back(std::move(copy));
    }
    v.TTRcount = TTRcount;
    v.TTRcapacity = TTRcapacity;
    // Emptied before the resize so that no old bucket of v survives where the source has none.
    v.Fhash.clear();
    v.Fhash.resize(Fhash.size());
    for (size_t i = 0; i < Fhash.size(); ++i)
        if (Fhash[i]) v.Fhash[i] = std::make_unique<std::vector<int32_t>>(*Fhash[i]);
}

bool TTurnRestrictions::GetList(int32_t link, TIntegerList& list) const {
    // A set bit implies that the bucket array and this link's bucket exist, which is why the
    // bucket is dereferenced below without a null test.
    if (link < 0 || link > Fsize || !B.GetBit(link)) return false;
    list.Clear();
    for (const int32_t id : *Fhash[static_cast<size_t>(link % HashSize)])
        if (TTR[static_cast<size_t>(id)].links.Last() == link) list.Add(id);
    return true;
}

const TTurnRestriction& TTurnRestrictions::GetTR(int32_t ID) const {
    if (ID < 0 || ID >= TTRcount)
        throw EOutOfRange(Format("Turn restriction ID must be 0 to %d (is %d)", {TTRcount - 1, ID}));
    return TTR[static_cast<size_t>(ID)];
}

// An entry takes 8 + 4n bytes, so a three-link restriction takes 20. Ids are not stored, and an
// import numbers the entries anew.
void TTurnRestrictions::ExportBin(const std::string& filename) const {
    WriteNewFile(filename, [&](TVeskStream& s) {
        ForEachReachable([&](int32_t id) {
            const TTurnRestriction& r = TTR[static_cast<size_t>(id)];
            s.WriteSingle(r.value);
            s.WriteInt32(r.links.Count());
            for (const int32_t link : r.links) s.WriteInt32(link);
        });
    });
}

void TTurnRestrictions::ImportBin(const std::string& filename) {
    // Everything is read and checked before the set changes; the entries
    // take more memory than the file, so the file is read whole.
    std::vector<TTurnRestriction> entries;
    {
        TVeskMemoryStream s;
        s.LoadFromFile(filename);
        const int64_t size = s.GetSize();
        int64_t pos = 0;
        // Builds the exception for the caller to throw. pos moves only after a complete entry, so
        // the message gives the byte where the damaged entry starts.
        const auto damaged = [&](const std::string& what) {
            return EReadError(Format("Turn restriction file %s: %s (entry %d at byte %d)",
                                     {filename, what, static_cast<int64_t>(entries.size()) + 1, pos}));
        };
        while (pos < size) {
            if (size - pos < 8) throw damaged("the file ends inside an entry");
            TTurnRestriction r;
            r.value = s.ReadSingle();
            const int32_t n = s.ReadInt32();
            if (!std::isfinite(r.value)) throw damaged("the value is not a number");
            if (n < 2) throw damaged(Format("%d links, at least 2 expected", {n}));
            // Dividing the bytes left avoids overflow in 4 * n, and a huge n is refused before
            // SetCapacity asks for memory. With 20 bytes left, (20 - 8) / 4 = 3, so n = 3 passes
            // and n = 4 fails.
            if ((size - pos - 8) / 4 < n) throw damaged("the file ends inside an entry");
            r.links.SetCapacity(n);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t link = s.ReadInt32();
                if (link < 1 || link > Fsize)
                    throw EOutOfRange(Format("Turn restriction file %s: link %d outside 1..%d (entry %d)",
                                             {filename, link, Fsize, static_cast<int64_t>(entries.size()) + 1}));
                r.links.Add(link);
            }
            pos += 8 + int64_t(4) * n;
            entries.push_back(std::move(r));
        }
    }
    // Goes in file order, so the last of several equal sequences decides the value.
    for (const TTurnRestriction& r : entries) Add(r);
}

void TTurnRestrictions::WriteText(const std::string& filename, const TIntegerArray* IA) const {
    // A map too short for the links held is refused before the file is made.
    if (IA)
        ForEachReachable([&](int32_t id) {
            for (const int32_t link : TTR[static_cast<size_t>(id)].links)
                if (link < 0 || static_cast<size_t>(link) >= IA->size())
                    throw EOutOfRange(
                        Format("Link-ID must be <=%d: %d", {static_cast<int64_t>(IA->size()) - 1, link}));
        });
    try {
        TTextFileWriter out(filename, 1252, false);
        out.writeln(TurnFileComment);
        std::vector<int32_t> mapped;
        std::string line;
        ForEachReachable([&](int32_t id) {
            const TTurnRestriction& r = TTR[static_cast<size_t>(id)];
            mapped.clear();
            for (const int32_t link : r.links) {
                // With IA[4] = 2, IA[5] = 2 and IA[9] = 7, the links 4, 5, 9 are written as 2 7.
                const int32_t m = IA ? (*IA)[static_cast<size_t>(link)] : link;
                // Through a map, links that become one merge.
                if (IA && !mapped.empty() && mapped.back() == m) continue;
                mapped.push_back(m);
            }
            if (mapped.size() < 2) return;
            // The type follows the mapped count, so a three-link restriction merged down to two
            // links is written as type 1.
            line = mapped.size() == 2 ? "1 " : "6 ";
            for (const int32_t m : mapped) {
                line += std::to_string(m);
                line += ' ';
            }
            // Any negative value is written as -1. Padding blanks from the width of 8 do no harm,
            // as the reader splits on blanks.
            line += r.value < 0 ? std::string("-1") : Format("%8.3f", {r.value});
            out.writeln(line);
        });
        // Closed inside the try block, so an error raised while closing also removes the file.
        out.Close();
    } catch (...) {
        std::remove(filename.c_str());
        throw;
    }
}

void TTurnRestrictions::ExportTxt(const std::string& filename) const { WriteText(filename, nullptr); }

void TTurnRestrictions::ExportTxt(const std::string& filename, const TIntegerArray& IA) const {
    WriteText(filename, &IA);
}

// Lines go into the set as they are read, so after an error the lines before it remain, unlike
// with ImportBin.
int32_t TTurnRestrictions::ImportTxt(const std::string& filename) {
    TTurnTextReader reader(filename);
    TTurnTextLine line;
    int32_t read = 0;
    TTurnRestriction item;
    while (reader.Next(line)) {
        if (line.TurnType != 1 && line.TurnType != 6) continue;
        // Four fields are the least a restriction needs: type, two links and value. Shorter lines
        // are passed over without an error.
        if (line.Fields.size() < 4) continue;
        item.value = reader.Value(line);
        item.links.Clear();
        // The first field is the type and the last the value: "6 3 4 5 -1" has five fields, and i
        // runs from 1 to 3.
        for (size_t i = 1; i + 1 < line.Fields.size(); ++i) item.links.Add(reader.IntegerField(line, i));
        try {
            // Add would make the same check, but here the error can still be given its line
            // number.
            CheckLinks(item.links);
        } catch (const EOutOfRange& e) {
            throw EOutOfRange(Format("%s (line %d of %s)", {e.what(), line.LineNumber, filename}));
        }
        Add(item);
        // Counts lines, including those that only update, remove or are ignored by Add.
        ++read;
    }
    return read;
}

std::unique_ptr<TTurnRestrictions> TTurnRestrictions::Swap() const {
    auto result = std::make_unique<TTurnRestrictions>(Fsize);
    TTurnRestriction reversed;
    ForEachReachable([&](int32_t id) {
        const TTurnRestriction& r = TTR[static_cast<size_t>(id)];
        // The scratch record can be reused for each restriction because Add stores its own clone
        // of the links.
        r.links.Clone(reversed.links);
        reversed.links.Swap();
        reversed.value = r.value;
        // Add files the sequence under its new last link: 1,2,3 becomes 3,2,1 and ends on link 1.
        // Ids in the result are new ones, without gaps for removed records.
        result->Add(reversed);
    });
    return result;
}

}  // namespace tarnex
