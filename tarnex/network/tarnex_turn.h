// Turn restrictions: sequences of two or more links driven in that order,
// each with a value (a positive extra cost, or -1 for a forbidden manoeuvre).
// A set is hashed by the last link of each sequence, so that a search
// arriving on a link finds the restrictions ending there with one bit test
// and one bucket scan. Also the set's binary and text files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_textfilereader.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TTurnRestriction {
    TIntegerList links;  // link numbers in driving order
    float value = 0;     // > 0 extra cost, -1 forbidden
};

class TTurnRestrictions {
public:
    static constexpr int32_t HashSize = 65003;

    // An empty set for a network of size links (link numbers 1..size).
    explicit TTurnRestrictions(int32_t size);
    ~TTurnRestrictions();
    TTurnRestrictions(const TTurnRestrictions&) = delete;
    TTurnRestrictions& operator=(const TTurnRestrictions&) = delete;

    // Adds the sequence with its value, updates the value of an equal
    // sequence already held, or with value 0 removes it. The links are
    // copied. A two-link sequence of one link twice is ignored. Every link
    // must lie in 1..Size() (EOutOfRange) and the sequence must not be empty.
    // A removed restriction keeps its id: Count does not drop and GetTR
    // still returns it, but no bucket reaches it.
    void Add(const TTurnRestriction& item);
    void AddSimple(int32_t link1, int32_t link2, float value);
    void Clear();
    // Makes v an exact copy: records (unreachable ones too), buckets, bits
    // and size.
    void Clone(TTurnRestrictions& v) const;

    // Binary file: per restriction the value (single), the link count n
    // (int32) and n links (int32), little-endian, buckets in ascending order.
    void ExportBin(const std::string& filename) const;
    // Text file of link numbers (types 1 and 6), code page 1252, CR LF.
    void ExportTxt(const std::string& filename) const;
    // The same with every link L written as IA[L]; consecutive equal mapped
    // numbers merge and a restriction left with fewer than two is skipped.
    // IA must have an entry for every link number held (EOutOfRange).
    void ExportTxt(const std::string& filename, const TIntegerArray& IA) const;

    // False when no restriction ends with link (list untouched); otherwise
    // list receives the ids of those restrictions, in bucket order.
    bool GetList(int32_t link, TIntegerList& list) const;
    // The record with that id (0 <= ID < Count()); the reference is valid
    // until the next Add, Clear or destruction.
    const TTurnRestriction& GetTR(int32_t ID) const;

    // Reads a binary file and passes each entry to Add (value 0 removes,
    // a repeated sequence updates). The whole file is checked first: an entry
    // cut short, a link count below 2, a link outside 1..Size() or a value
    // that is not a finite number raises an error naming the file, and the
    // set is left unchanged.
    void ImportBin(const std::string& filename);
    // Reads the link-number lines (types 1 and 6) of a text file, as
    // ExportTxt writes them; comment and empty lines are skipped, and so are
    // the types that need the network (external ids, points, mandatory
    // turns). Errors name the file and the line. Returns the number of
    // restriction lines read.
    int32_t ImportTxt(const std::string& filename);

    // A new set of the same size holding every reachable restriction with
    // its links in reverse order and its value kept: the set for driving the
    // network backwards. Swapping twice gives the original restrictions.
    std::unique_ptr<TTurnRestrictions> Swap() const;

    int32_t Count() const { return TTRcount; }
    int32_t Capacity() const { return TTRcapacity; }
    int32_t Size() const { return Fsize; }

    // Calls f(id) for every reachable restriction, buckets ascending, each
    // bucket in insertion order: the order of both files.
    template <typename F>
    void ForEachReachable(F&& f) const {
        for (const auto& bucket : Fhash)
            if (bucket)
                for (const int32_t id : *bucket) f(id);
    }

private:
    void CheckLinks(const TIntegerList& links) const;
    int32_t FindInBucket(const std::vector<int32_t>& bucket, const TIntegerList& links) const;
    void WriteText(const std::string& filename, const TIntegerArray* IA) const;

    std::vector<TTurnRestriction> TTR;
    TBitArray B;
    // HashSize buckets, each null until used; the array itself is made by
    // the first Add, so an unused set (every network has one) costs nothing.
    std::vector<std::unique_ptr<std::vector<int32_t>>> Fhash;
    int32_t Fsize;
    int32_t TTRcount = 0;
    int32_t TTRcapacity = 0;
};

// The first line of every turn text file.
inline constexpr const char* TurnFileComment = "// Tarnex Turn Restriction File, Version 2.33+";

// One record line of a turn text file.
struct TTurnTextLine {
    int32_t LineNumber = 0;           // from 1
    int32_t TurnType = 0;             // the first field
    std::vector<std::string> Fields;  // every field, the type included
};

// Reads the record lines of a turn text file. A file that is well-formed
// UTF-8 (with or without a byte-order mark) is read as UTF-8, which is what
// the export with external ids writes; any other file in the library's ANSI
// code page. Each line is trimmed and split by the comma-list rules (blanks
// and commas separate fields); empty lines and lines whose first field
// begins with "//" are passed over. A first field that is not an integer
// raises EConvertError naming the file and the line.
class TTurnTextReader {
public:
    explicit TTurnTextReader(const std::string& filename);
    ~TTurnTextReader();
    TTurnTextReader(const TTurnTextReader&) = delete;
    TTurnTextReader& operator=(const TTurnTextReader&) = delete;

    // The next record line; false at the end of the file.
    bool Next(TTurnTextLine& line);

    const std::string& FileName() const { return FFileName; }
    uint16_t CodePage() const { return FCodePage; }
    int64_t Position() const;
    int64_t Size() const;

    // The value of a type 0, 1, 5 or 6 line: its last field, decimal point
    // ".". Field i (from 0) as an integer. Both raise EConvertError naming
    // the file and the line when the text is not a number.
    float Value(const TTurnTextLine& line) const;
    int32_t IntegerField(const TTurnTextLine& line, size_t i) const;

private:
    [[noreturn]] void RaiseConvert(const TTurnTextLine& line, const std::string& what) const;

    std::string FFileName;
    uint16_t FCodePage;
    std::unique_ptr<TTextFileReader> FReader;
    int32_t FLineNumber = 0;
};

// True when the file's bytes are well-formed UTF-8 (an empty file is).
bool FileIsUtf8(const std::string& filename);

}  // namespace tarnex
