/*
 * Turns a column of names, one per link, into a pair of files and serves them again for lookups by
 * link, by id and by name. A build runs over its source twice: the first pass gathers the distinct
 * names and sorts them into numbered records, the second writes the record number of each link.
 * Loading checks the two files against each other, keeps the link numbers in memory and leaves the
 * names in a stream. That stream has a single position, so lookups that read it take the object's
 * lock. They need a successful Load first and raise after Close.
 */
#include "network/tarnex_roadnamefile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/tarnex_collation.h"
#include "network/tarnex_csvfiles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "network/tarnex_roadnamefile_import.h"
#include "foundation/tarnex_stringtree.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// An empty Directory gives the bare name, which is then relative to the current directory.
std::string InFolder(const std::string& Directory, const std::string& name) {
    if (Directory.empty() || Directory.back() == '/') return Directory + name;
    return Directory + "/" + name;
}

// Blanks and control characters at both ends go, as the platform's Trim does.
std::string TrimControl(const std::string& s) {
    // The bytes are compared as unsigned char; where char is signed, the bytes of non-ASCII UTF-8
    // characters would otherwise be negative and be trimmed like control characters.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

}  // namespace

// ---- building a set ---------------------------------------------------------

namespace roadname_detail {

// The results of remove are ignored, so it does no harm when one or both files were not created
// yet.
void RemoveSet(const std::string& Directory, int32_t FileNumber) {
    std::remove(InFolder(Directory, TRoadNameFile::NameFileName(FileNumber)).c_str());
    std::remove(InFolder(Directory, TRoadNameFile::NumberFileName(FileNumber)).c_str());
}

// For links named "B", "A", "B" the name file gets the records A and B, and the number file the
// ids 2, 1, 2. The source must deliver the same links in the same order after each Start for the
// fast path of the second pass to apply.
void BuildSet(TProgressCancel& progress, const std::string& Directory, int32_t FileNumber, TNameSource& source) {
    const std::string nameFile = InFolder(Directory, TRoadNameFile::NameFileName(FileNumber));
    const std::string numberFile = InFolder(Directory, TRoadNameFile::NumberFileName(FileNumber));
    // A link without a name thus gets a real record and an id of at least 1; RoadName2 trims the
    // blank away again.
    const auto name = [](std::string s) { return s.empty() ? std::string(" ") : s; };
    bool complete = false;
    try {
        // Most names recur on many links, and every step through the tree is
        // a collation compare: the tree sees each distinct text once, in the
        // order first met (so of names equal under the collation the first
        // keeps its spelling, as when every link is added), and the links
        // find their record through a hash of the exact text.
        TStringTree tree;
        std::unordered_map<std::string, int32_t> records;  // text -> record number
        // Each link's entry of the first pass: the second pass normally hands
        // out the same texts again and then needs no lookup.
        std::vector<std::pair<const std::string, int32_t>*> firstPass;
        source.Start();
        progress.SetProgressMaxValue(source.Size());
        progress.ProgressExecuteZero();
        progress.SetProgressStart(0);
        progress.SetProgressStop(40);
        while (!source.Eof() && !progress.Cancelled()) {
            const auto [it, added] = records.try_emplace(name(source.Next()), 0);
            if (added) tree.Add(it->first);
            // These pointers stay valid while the map grows, because an unordered_map does not
            // move its elements when it rehashes and nothing is erased here.
            firstPass.push_back(&*it);
            progress.ProgressExecute(source.Position());
        }
        if (!progress.Cancelled()) {
            tree.CreateID();
            // Runs after the last Add, when the set of names is final. Texts that differ but are
            // equal under the collation find the same tree item and share one record; + 1 turns
            // the tree's id into the 1-based record number.
            for (auto& [text, record] : records) record = tree.GetItem(tree.IndexOf(text)).id + 1;
            {
                // The inner block ends the name file's stream before the second pass begins.
                TVeskBufferedStream out(std::make_unique<TVeskFileStream>(nameFile, fmCreate));
                tree.Write(out);
                out.Flush();
            }
            source.Start();
            TVeskBufferedStream out(std::make_unique<TVeskFileStream>(numberFile, fmCreate));
            progress.SetProgressStart(41);
            progress.SetProgressStop(100);
            for (size_t link = 0; !source.Eof() && !progress.Cancelled(); ++link) {
                const std::string text = name(source.Next());
                // The text is compared again before the remembered entry is used, so a source that
                // delivers something else in the second pass costs a lookup and does not write a
                // wrong id.
                if (link < firstPass.size() && firstPass[link]->first == text) {
                    out.WriteInt32(firstPass[link]->second);
                } else if (const auto it = records.find(text); it != records.end()) {
                    out.WriteInt32(it->second);
                } else {
                    // A text the first pass did not deliver is looked up by
                    // the collation (and raises when no name is equal).
                    tree.WriteKeyID(out, text);
                }
                progress.ProgressExecute(source.Position());
            }
            // Flushed before the build counts as complete, so that an error in the last write
            // still reaches the handler that removes both files.
            out.Flush();
            complete = !progress.Cancelled();
        }
    } catch (...) {
        // The streams of the try block are already destroyed here, so neither file is still held
        // by them when it is removed.
        RemoveSet(Directory, FileNumber);
        progress.ProgressExecuteZero();
        throw;
    }
    // A cancel in the first pass also ends here, so an earlier set with the same number is removed
    // even though nothing new was written.
    if (!complete) RemoveSet(Directory, FileNumber);
    progress.ProgressExecuteZero();
}

}  // namespace roadname_detail

namespace {

class TCSVNameSource : public roadname_detail::TNameSource {
public:
    TCSVNameSource(const std::vector<std::string>& Files, uint16_t CodePage, int32_t FieldIndex)
        : FCSV(CodePage), FFieldIndex(FieldIndex) {
        FCSV.Add(Files);
        // Names hold blanks; only commas separate the fields.
        FCSV.SetStrictDelimiter(true);
    }
    // BuildSet calls this once for each pass, so Open has to bring the reader back to the first
    // row.
    void Start() override { FCSV.Open(); }
    bool Eof() override { return FCSV.Eof(); }
    std::string Next() override {
        // Starts empty for each row, so the name of an earlier link cannot carry over.
        std::string s;
        FCSV.Read(FFieldIndex, s);
        return s;
    }
    double Position() override { return static_cast<double>(FCSV.Position()); }
    double Size() override { return static_cast<double>(FCSV.Size()); }

private:
    TCSVFiles FCSV;
    int32_t FFieldIndex;
};

}  // namespace

TRoadNameFile::~TRoadNameFile() { Close(); }

std::string TRoadNameFile::NameFileName(int32_t FileNumber) { return "roadname" + ZeroPadInt(FileNumber) + ".bin"; }

std::string TRoadNameFile::NumberFileName(int32_t FileNumber) {
    return "roadnumber" + ZeroPadInt(FileNumber) + ".bin";
}

void TRoadNameFile::Import1(const std::vector<std::string>& Files, const std::string& Directory, uint16_t CodePage,
                            int32_t FileNumber, int32_t FieldIndex) {
    if (Files.empty()) throw EFileMissing("Cannot find input file to import.");
    // A cancel left over from an earlier run would end both loops of BuildSet at once.
    ResetCancelled();
    TCSVNameSource source(Files, CodePage, FieldIndex);
    roadname_detail::BuildSet(*this, Directory, FileNumber, source);
}

// ---- serving a set ------------------------------------------------------------

void TRoadNameFile::Load(const std::string& Directory, bool Cache, int32_t /*StartKey*/, int32_t FileNumber,
                         int32_t LinkCount) {
    // Closing first means that a failed check below leaves the object closed and not with the
    // former set. Results stay in locals until the checks have passed.
    Close();
    const std::string numberFile = InFolder(Directory, NumberFileName(FileNumber));
    const std::string nameFile = InFolder(Directory, NameFileName(FileNumber));
    if (!std::filesystem::exists(numberFile)) throw EFileMissing(numberFile + " does not exist");
    if (!std::filesystem::exists(nameFile)) throw EFileMissing(nameFile + " does not exist");

    TIntegerArray ids;
    int32_t maxID = 0;
    {
        TVeskBufferedStream in(std::make_unique<TVeskFileStream>(numberFile, fmOpenRead | fmShareDenyWrite));
        const int64_t size = in.GetSize();
        // With LinkCount 2, a file of 10 bytes passes this test, as 10 / 4 is 2, and is caught by
        // the remainder test after it. A negative LinkCount matches no size, so it does not reach
        // the resize.
        if (size / 4 != LinkCount)
            throw EInvalidParameter("LinkCount parameter value and links in the roadname file is different");
        if (size % 4 != 0)
            throw EReadError(Format("%s: size %d is not a whole number of name ids", {numberFile, size}));
        ids.resize(static_cast<size_t>(LinkCount));
        for (int32_t i = 0; i < LinkCount; ++i) {
            const int32_t id = in.ReadInt32();
            if (id < 0) throw EReadError(Format("%s: link %d has the name id %d", {numberFile, i + 1, id}));
            ids[static_cast<size_t>(i)] = id;
            if (id > maxID) maxID = id;
        }
    }

    std::unique_ptr<TVeskStream> names;
    if (Cache) {
        auto memory = std::make_unique<TVeskMemoryStream>();
        memory->LoadFromFile(nameFile);
        names = std::move(memory);
    } else {
        names = std::make_unique<TVeskFileStream>(nameFile, fmOpenRead | fmShareDenyWrite);
    }
    const int64_t nameSize = names->GetSize();
    // The record length follows from the largest id; ids of 0 only (no names
    // in use) leave it 0 and the set without records.
    int64_t recordLength = 0;
    if (maxID > 0) {
        // BuildSet stores only names that some link uses, so the largest id equals the number of
        // records: 120 bytes and a largest id of 6 give records of 20 bytes, or 10 UTF-16 units.
        recordLength = nameSize / maxID;
        // A length of 0 means fewer bytes than names, an odd one would split a code unit, and a
        // remainder means that the files belong to different sets.
        if (recordLength == 0 || recordLength % 2 != 0 || nameSize % maxID != 0 || recordLength > INT32_MAX)
            throw EReadError(Format("%s: size %d does not hold the %d names that %s refers to",
                                    {nameFile, nameSize, maxID, numberFile}));
    }

    FRoadNumberArray = std::move(ids);
    FMaxRoadNameID = maxID;
    FMaxRoadNameLength = static_cast<int32_t>(recordLength);
    FFileNumber = FileNumber;
    FNameFilePath = nameFile;
    FNameFileSize = nameSize;
    FRoadNameFile = std::move(names);
    FOpen = true;  // ReadRecord below works on the open set

    int32_t maxUtf8 = 0;
    try {
        // Reads each record once, so a name file that cannot be read fails in Load and not at a
        // later lookup.
        for (int32_t r = 0; r < RecordCount(); ++r) {
            const int32_t len = UTF8ByteLength(TrimControl(ReadRecord(r)));
            if (len > maxUtf8) maxUtf8 = len;
        }
    } catch (...) {
        Close();
        throw;
    }
    FMaxRoadNameLengthUTF8 = maxUtf8;
}

// FFileNumber is kept, so the error of CheckOpen can still name the set that was loaded last.
void TRoadNameFile::Close() {
    // Waits for a lookup that is using the stream before the stream is destroyed.
    std::lock_guard lock(FCS);
    if (!FOpen) return;
    FRoadNameFile.reset();
    FRoadNumberArray.clear();
    FRoadNumberArray.shrink_to_fit();
    FMaxRoadNameID = 0;
    FMaxRoadNameLength = 0;
    FMaxRoadNameLengthUTF8 = 0;
    FNameFileSize = 0;
    FOpen = false;
}

void TRoadNameFile::Clone(TRoadNameFile& v) const {
    // Without this test, cloning onto itself would close the set before it is copied.
    if (&v == this) return;
    v.Close();
    if (!FOpen) return;
    std::unique_ptr<TVeskStream> stream;
    {
        std::lock_guard lock(FCS);
        if (auto* memory = dynamic_cast<TVeskMemoryStream*>(FRoadNameFile.get())) {
            auto copy = std::make_unique<TVeskMemoryStream>();
            copy->SetSize(memory->GetSize());
            if (memory->GetSize() > 0)
                std::memcpy(copy->Memory(), memory->Memory(), static_cast<size_t>(memory->GetSize()));
            stream = std::move(copy);
        } else {
            // An uncached set opens its file a second time by path, so the file must still exist;
            // the clone then has a read position of its own.
            stream = std::make_unique<TVeskFileStream>(FNameFilePath, fmOpenRead | fmShareDenyWrite);
        }
    }
    // The source's lock is released by now. The two locks are not held together, so two objects
    // being cloned onto each other cannot deadlock.
    std::lock_guard lock(v.FCS);
    v.FRoadNumberArray = FRoadNumberArray;
    v.FMaxRoadNameID = FMaxRoadNameID;
    v.FMaxRoadNameLength = FMaxRoadNameLength;
    v.FMaxRoadNameLengthUTF8 = FMaxRoadNameLengthUTF8;
    v.FFileNumber = FFileNumber;
    v.FNameFilePath = FNameFilePath;
    v.FNameFileSize = FNameFileSize;
    v.FRoadNameFile = std::move(stream);
    v.FOpen = true;
}

void TRoadNameFile::CheckOpen() const {
    if (!FOpen) throw ERoadNameFileNotOpen(Format("Roadnamefile %d is not open", {FFileNumber}));
}

// After Load this equals FMaxRoadNameID, because the record length was derived from it without
// remainder. A length of 0 gives no records and avoids a division by zero.
int32_t TRoadNameFile::RecordCount() const {
    return FMaxRoadNameLength > 0 ? static_cast<int32_t>(FNameFileSize / FMaxRoadNameLength) : 0;
}

std::string TRoadNameFile::ReadRecord(int32_t Index) const {
    std::u16string units(static_cast<size_t>(FMaxRoadNameLength / 2), u'\0');
    std::string bytes(static_cast<size_t>(FMaxRoadNameLength), '\0');
    // The product is formed in 64 bits, as the offset in a large name file can exceed the int32
    // range.
    FRoadNameFile->Seek(int64_t(Index) * FMaxRoadNameLength, soBeginning);
    FRoadNameFile->ReadBuffer(bytes.data(), FMaxRoadNameLength);
    // The low byte comes first whatever the machine's byte order: 0x41 0x00 becomes U+0041.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return Utf16ToUtf8(units);
}

int32_t TRoadNameFile::RoadNameID1(int32_t LinkID) const {
    CheckOpen();
    if (LinkID < 1) throw EOutOfRange(Format("Link-ID must be >=1: %d", {LinkID}));
    if (LinkID > LinkCount()) throw EOutOfRange(Format("Link-ID must be <=%d: %d", {LinkCount(), LinkID}));
    return FRoadNumberArray[static_cast<size_t>(LinkID - 1)];
}

std::string TRoadNameFile::RoadName1(int32_t LinkID) const { return RoadName2(RoadNameID1(LinkID)); }

std::string TRoadNameFile::RoadName2(int32_t ARoadNameID) const {
    CheckOpen();
    if (ARoadNameID == 0) return {};
    if (ARoadNameID < 0 || ARoadNameID > RecordCount())
        throw EOutOfRange(
            Format("RoadNameID should be from 1 to %d, not %d", {FMaxRoadNameID, ARoadNameID}));
    std::lock_guard lock(FCS);
    return TrimControl(ReadRecord(ARoadNameID - 1));
}

// With six records the search looks at index 2 first, then at 0 or 4. When ignorecase makes
// several records equal, the result is the first one the halving meets, not necessarily the lowest
// id. An empty set starts with hi = -1 and gives -1 at once.
int32_t TRoadNameFile::RoadNameID2(const std::string& roadname, bool ignorecase) const {
    CheckOpen();
    // The key is compared as given: the case-insensitive search ignores case
    // through the collation, and the case-sensitive one must see it.
    std::lock_guard lock(FCS);
    int32_t lo = 0, hi = RecordCount() - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // The record is compared untrimmed, while RoadName2 returns it trimmed.
        const int c = CompareLocale(ReadRecord(mid), roadname, ignorecase);
        if (c > 0)
            hi = mid - 1;
        else if (c < 0)
            lo = mid + 1;
        else
            return mid + 1;
    }
    return -1;
}

}  // namespace tarnex
