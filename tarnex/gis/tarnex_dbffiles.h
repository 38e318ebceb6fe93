// Attribute tables of GIS layers: dBase files (.dbf) and MapInfo attribute
// files (.dat, classic and NativeX, typed by their sibling .tab), read and
// written by field number (from 0) and record number (from 1).
//
// Attribute access never fails on a bad address: a field or record number
// out of range reads as 0 or "" and writes nothing. A file whose header lies
// about its sizes or counts is refused by Open with a clear exception, so no
// read can reach outside the records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// The longest prefix of at most Width bytes of text in Codepage (a real code
// page, not 0) that does not end inside a character: UTF-8 sequences, UTF-16
// units and surrogate pairs, and the two-byte characters of the East Asian
// code pages stay whole. Text columns are cut with it.
size_t DbfTextFit(std::string_view Bytes, size_t Width, uint16_t Codepage);

enum class TDBFtype : uint8_t { dbf, dat, datx };

// What a read-only Open does with a dBase table whose header does not match
// its file (an interrupted copy, a writer that miscounted).
enum class TDbfDamage : uint8_t {
    Refuse,  // raise, as for a table opened for writing
    // Read the whole records the file holds; records the header promises
    // beyond them read as "" and 0. A header that counts 0 records before
    // whole ones gives none of them. A header that gives no usable column
    // layout leaves a table without fields and records. Damage() says what
    // was found.
    ReadWhole,
};

// One column.
struct Tdbffield {
    std::string Name;  // upper-cased (ASCII letters only)
    TGISField FieldType = gfChar;
    int32_t Width = 0;     // bytes in the record
    int32_t decimals = 0;
    double Max = 0;        // range of a gfDecimal column, 0 for other types
    double Min = 0;
    uint32_t Pos = 0;      // byte position within the record
};

class TDbfFile {
public:
    // ACodePage 0: take the code page from the file (.cpg, language driver,
    // or the .tab's !charset line).
    TDbfFile(const std::string& FileName, uint16_t ACodePage);
    ~TDbfFile();  // flushes and closes; a failure is swallowed, call Close to see it
    TDbfFile(const TDbfFile&) = delete;
    TDbfFile& operator=(const TDbfFile&) = delete;

    // Opens and reads the header. A file whose extension is neither .dbf nor
    // .dat stays closed without error. OnDamage applies to a .dbf opened for
    // reading only; any other table whose header does not match its file is
    // refused.
    void Open(bool ReadWrite, TDbfDamage OnDamage = TDbfDamage::Refuse);
    // Flushes pending writes and closes the file.
    void Close();
    void Flush();

    bool IsOpen() const { return fOpen; }
    TDBFtype DBFtype() const { return fDBFtype; }
    const std::string& FileName() const { return fFilename; }
    int32_t FieldCount() const { return fFieldCount; }
    int64_t RecordCount() const { return fRecordCount; }
    // The code page text columns are decoded with (0 = the ANSI code page).
    uint16_t CodePage() const { return fCodePage; }
    int64_t StartOfData() const { return fStartOfData; }
    int64_t RecordLength() const { return fRecordLength; }
    // What was wrong with a table opened with TDbfDamage::ReadWhole, in the
    // words of the error it would otherwise raise; "" for a sound table.
    const std::string& Damage() const { return fDamage; }
    // Adds damage its reader found (a layer with more shapes than the table
    // has records) to Damage(), in the same words.
    void AddDamage(const std::string& Why);

    // The first column named Fieldname (compared upper-cased); -1 when none
    // or the file is not open.
    int32_t FindField(const std::string& Fieldname) const;
    // Copies the column's descriptor into Result; false, Result unchanged,
    // for an invalid field number or a closed file.
    bool FieldInfo(int32_t FieldNum, Tdbffield& Result) const;

    bool IsDeleted(int64_t RecNum);
    std::string ReadString(int32_t FieldNum, int64_t RecNum);
    int64_t ReadInteger(int32_t FieldNum, int64_t RecNum);
    double ReadFloat(int32_t FieldNum, int64_t RecNum);

    void WriteInteger(int32_t FieldNum, int64_t RecNum, int32_t value);
    void WriteFloat(int32_t FieldNum, int64_t RecNum, double value);
    void WriteBoolean(int32_t FieldNum, int64_t RecNum, bool value);
    void WriteString(int32_t FieldNum, int64_t RecNum, const std::string& value);

    // Whole columns: entry i goes to record i, entry 0 is not used. The
    // field must exist and the array may have at most RecordCount + 1
    // entries; both are checked before anything is written.
    void WriteIntegerArray(int32_t fieldnum, const TIntegerArray& value);
    void WriteCostArray(int32_t fieldnum, const TCostArray& value);
    void WriteBitArray(int32_t fieldnum, const TBitArray& value);

private:
    bool ValidAddress(int32_t FieldNum, int64_t RecNum) const {
        return fOpen && FieldNum >= 0 && FieldNum < fFieldCount && RecNum >= 1 &&
               RecNum <= fRecordCount;
    }
    int64_t FieldOffset(int32_t FieldNum, int64_t RecNum) const {
        return fStartOfData + (RecNum - 1) * fRecordLength + fFields[FieldNum].Pos;
    }
    void ReadTab(const std::string& TabName);
    void ReadHeader();
    void CheckLayout(int64_t FileSize, int32_t TabFieldCount);
    [[noreturn]] void Damaged(const std::string& Why) const;
    std::string DamageText(const std::string& Why) const;
    // Damage that a table read with TDbfDamage::ReadWhole survives: noted
    // there, raised otherwise.
    void Tolerate(const std::string& Why);
    // The column's bytes in fBuffer (Width bytes).
    void ReadField(int32_t FieldNum, int64_t RecNum);
    std::string DecimalText(int32_t FieldNum, int64_t RecNum);
    void WriteField(int32_t FieldNum, int64_t RecNum, const void* Data, int32_t Count);
    void CheckWritable() const;
    void CheckColumn(int32_t fieldnum, size_t Entries) const;
    // Numeric writes: the value in the column's own form; raises
    // "Value is out of bounds" or "Field type is not supported".
    void PutInteger(int32_t FieldNum, int64_t RecNum, int64_t value);
    void PutFloat(int32_t FieldNum, int64_t RecNum, double value);
    void PutLogical(int32_t FieldNum, int64_t RecNum, bool value);
    void PutDecimal(int32_t FieldNum, int64_t RecNum, double value);

    bool fOpen = false;
    bool fReadWrite = false;
    bool fReadWhole = false;
    std::string fDamage;
    TDBFtype fDBFtype = TDBFtype::dbf;
    std::unique_ptr<TVeskBufferedStream> fBinFile;
    std::string fFilename;
    int64_t fStartOfData = 0;
    int64_t fRecordLength = 0;
    int32_t fFieldCount = 0;
    int64_t fRecordCount = 0;
    std::vector<uint8_t> fBuffer;  // sized to the widest column
    uint16_t fCodePage = 0;
    std::vector<Tdbffield> fFields;
};

// Several dBase files of identical structure read as one table whose records
// follow each other file by file.
class TDbfFiles {
public:
    explicit TDbfFiles(uint16_t ACodePage);  // 0 = each file's own code page
    ~TDbfFiles();
    TDbfFiles(const TDbfFiles&) = delete;
    TDbfFiles& operator=(const TDbfFiles&) = delete;

    void Add(const std::string& FileName);
    void Add(const std::vector<std::string>& Files);
    // Opens every file read-only and checks that they share one structure;
    // raises EDifferentDBFFilesStructure when they do not. OnDamage as for
    // TDbfFile::Open.
    void Open(TDbfDamage OnDamage = TDbfDamage::Refuse);
    // The damage of each file opened with TDbfDamage::ReadWhole, one text
    // per damaged file; empty when all are sound.
    std::vector<std::string> Damage() const;

    int32_t FieldCount() const { return fFieldCount; }    // -1 until Open
    int32_t RecordCount() const { return fRecordCount; }  // -1 until Open
    const std::vector<std::string>& Files() const { return fFiles; }
    // The file added at Index (from 0), open after Open: its records by
    // their numbers within it.
    TDbfFile& File(size_t Index) const { return *fDbf.at(Index); }

    // Those of the first file.
    int32_t FindField(const std::string& Fieldname) const;
    bool FieldInfo(int32_t FieldNum, Tdbffield& Result) const;

    // The value of the table-wide record RecNum; 0 or "" beyond the last.
    double ReadFloat(int32_t FieldNum, int32_t RecNum);
    int64_t ReadInteger(int32_t FieldNum, int32_t RecNum);
    std::string ReadString(int32_t FieldNum, int32_t RecNum);

private:
    // The file holding RecNum and the record number within it; nullptr when
    // RecNum is outside the table.
    TDbfFile* Locate(int32_t RecNum, int64_t& Local) const;

    std::vector<std::unique_ptr<TDbfFile>> fDbf;
    std::vector<std::string> fFiles;
    std::vector<int64_t> fFirstRecord;  // table-wide number of each file's record 1
    uint16_t fCodePage;
    int32_t fFieldCount = -1;
    int32_t fRecordCount = -1;
};

}  // namespace tarnex
