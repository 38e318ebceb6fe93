// The model through which the application sees its data sources: a
// connection (one subclass per kind of source) holds a list of tables, and
// each table a list of fields. The tree shows them, the pick lists of the
// import and calculation pages come from them, and the jobs read records
// through a table's cursor.
//
// Tables are shared: a connection's list drops its tables on Close and on
// every new retrieval, while tree nodes and pages may still hold them, so a
// table stays alive as long as anyone holds it. A table reaches its
// connection through a link that the connection clears when it is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.FileParser.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_gisreader.h"

namespace kelvane {

class TKelvaneConfig;
class TKelvaneConnection;

enum TConnectionType { ctNone, ctOracle, ctMSSQL, ctPOSTGRE, ctFolder };
enum TConnectionClass { ccNone, ccFolder, ccSQL };
enum TTableType { ttSQLTable, ttTABFile, ttSHPFile };
enum TKelvaneFieldType {
    ftChar, ftInteger, ftSmallInt, ftDecimal, ftFloat, ftDate, ftLogical, ftTime, ftDateTime, ftGeometry, ftGeography
};
enum TKelvaneTableObjectType { totNone, totOther, totPoint, totLine, totRegion };

inline constexpr const char* PickAField = "<pick a field>";
inline constexpr const char* PickATable = "<pick a table>";
inline constexpr const char* TextFieldMark = " (*)";
// A value of a file table that cannot be converted: the record's number,
// the table, the field and the conversion's reason.
inline constexpr const char* MsgUnreadableValue = "Record %d of table %s: the value of field %s cannot be read (%s)";

class TKelvaneField;

// A field pick list: entry texts and, parallel to them, the field of each
// entry (nullptr for "<pick a field>"), so a choice is found by its field
// and never by its text.
struct TFieldPickList {
    std::vector<std::string> Items;
    std::vector<const TKelvaneField*> Fields;
};

// A value as the readers give it; empty (monostate) is Null.
using TKelvaneValue = tarnex::TFieldValue;

class TKelvaneField {
public:
    TKelvaneValue FValue;
    int32_t Number = 0;
    std::string Name;
    TKelvaneFieldType FieldType = ftChar;
    std::string FieldTypeStr;
    uint8_t Width = 0;
    uint8_t Decimals = 0;

    // A reported length above 255 keeps its low eight bits (300 gives 44).
    void SetWidth(int64_t AWidth) { Width = static_cast<uint8_t>(AWidth); }

    // Conversions of the current value; a value that cannot be converted
    // (Null to a number, a text that is no number) raises EConvertError.
    std::string AsString() const;
    int32_t AsInteger() const;
    float AsSingle() const;
    double AsFloat() const;
    long double AsExtended() const;
};

// The owning list of a table's fields.
class TKelvaneFields : public std::vector<std::unique_ptr<TKelvaneField>> {
public:
    // The field of that name, compared without case; nullptr when absent.
    TKelvaneField* Locate(const std::string& AName) const;
};

// A forward-only record cursor over a database table, supplied by the
// database kinds over the database layer's cursor.
class TKelvaneDataset {
public:
    virtual ~TKelvaneDataset() = default;
    virtual void Open() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual void Close() = 0;
    // The current record's value of a column; Null when there is none.
    virtual TKelvaneValue FieldByName(const std::string& AName) const = 0;
};

// What a table knows of its connection; cleared when the connection is freed.
struct TConnectionLink {
    TKelvaneConnection* Connection = nullptr;
};

class TKelvaneTable {
public:
    TKelvaneTable(std::shared_ptr<TConnectionLink> AConnection, std::string AName);
    ~TKelvaneTable();
    TKelvaneTable(const TKelvaneTable&) = delete;
    TKelvaneTable& operator=(const TKelvaneTable&) = delete;

    TTableType TableType = ttSQLTable;
    std::string Name;      // file tables: the file name with its extension
    std::string FilePath;  // file tables: the folder
    std::string Schema;
    std::string GeoField;
    bool Selected = false;
    bool Scanned = false;
    bool Retrieved = false;

    // The owning connection; nullptr once it has been freed.
    TKelvaneConnection* Connection() const { return FConnection->Connection; }
    TKelvaneFields& Fields() { return FFields; }
    const TKelvaneFields& Fields() const { return FFields; }
    // FilePath joined with Name.
    std::string FileName() const;
    // The record cursor of a file table, made on first use; nullptr for a
    // database table.
    TKelvaneFileParser* FileParser();
    TKelvaneFileParser* FileParserIfMade() const { return FFileParser.get(); }
    TKelvaneDataset* Dataset() const { return FDataset.get(); }

    tarnex::TFloatPoint FieldP() const;
    // Whether the current record of a file table is a point (FieldP is
    // only then its geometry); false for a database table.
    bool FieldIsPoint() const;
    TKelvaneTableObjectType ObjectType();

    void Open();
    // Open, reading the values of these fields only (names without case;
    // names the table does not have are passed over): the other fields of
    // a file table read as empty, so a value there that cannot be converted
    // stops nothing. A database table reads every field.
    void OpenReading(const std::vector<std::string>& AFields);
    // Open, OpenReading and Next raise MsgUnreadableValue (EConvertError)
    // for a value of a file table that cannot be converted.
    void Next();
    bool Eof() const;
    // The current record's number from 1: a file table's own (records marked
    // deleted, which the walk skips, keep theirs), a database table's place
    // in the walk.
    int32_t RecordNumber() const;
    void Close();
    void Scan();
    // The stored count; when it is 0 and ACount is set, the connection is
    // asked first.
    int32_t RecordCount(bool ACount);
    void SetRecordCount(int32_t ACount) { FRecordCount = ACount; }
    // Number of the field of that name (without case), -1 when absent.
    int32_t FieldIndex(const std::string& AFieldName) const;
    // The field of that name with the current record's value loaded; a name
    // the table does not have raises EOutOfRange "Argument out of range".
    TKelvaneField& GetFieldByName(const std::string& AName);
    TKelvaneField& AddField();
    void ClearFields() { FFields.clear(); }

    void FillNumericFields(std::vector<std::string>& AStrings, bool AClear) const;
    void FillStringFields(std::vector<std::string>& AStrings, bool AClear) const;
    void FillNumericStringFields(std::vector<std::string>& AStrings, bool AClear, bool AShowAsterixString) const;
    // The same entries with their fields.
    void FillNumericFields(TFieldPickList& AList, bool AClear) const;
    void FillStringFields(TFieldPickList& AList, bool AClear) const;
    void FillNumericStringFields(TFieldPickList& AList, bool AClear, bool AShowAsterixString) const;

    // Same connection (by ConnectionID) and the same name without case.
    bool IsEqual(const TKelvaneTable& ATable) const;
    // The table as the pick lists show it: "<connection name>:<table name in
    // lower case>" (the name after its last "\", "/" or ":").
    std::string PickName() const;

private:
    // Open with the value fields already given to a file table's parser.
    void OpenRecords();

    std::shared_ptr<TConnectionLink> FConnection;
    TKelvaneFields FFields;
    std::unique_ptr<TKelvaneFileParser> FFileParser;
    int32_t FRecordCount = 0;
    std::unique_ptr<TKelvaneDataset> FDataset;
    int32_t FDatasetRow = 0;
};

using TKelvaneTablePtr = std::shared_ptr<TKelvaneTable>;

// A pick list: entry texts, and the table of each entry when asked for.
struct TTablePickList {
    std::vector<std::string> Items;
    std::vector<TKelvaneTablePtr> Objects;  // parallel to Items; nullptr for "<pick a table>"
};

class TListTable : public std::vector<TKelvaneTablePtr> {
public:
    // The table of that name, compared without case; nullptr when absent.
    TKelvaneTablePtr Locate(const std::string& ATableName) const;
    // Appends "<pick a table>", then "<connection name>:<table name in lower
    // case>" per table (the name after its last "\", "/" or ":").
    void Fill(TTablePickList& AStrings, bool AUseObject) const;
    void ClearRetrieveFlag();
    // By the lower-cased names, ordinal.
    void Sort();
    static int Compare(const TKelvaneTable& A, const TKelvaneTable& B);
};

// Every setting of one import, from the import page to the import thread
// and back.
struct TImportParams {
    std::string Path;
    std::string NetworkName;
    bool Geography = true;
    std::string ZFrom;
    std::string ZTo;
    std::string Attribute;
    std::string Roadname;
    std::string Limit1Field, Limit2Field, Limit3Field;
    std::string Avoid1Field;
    std::string Limit1Caption, Limit2Caption, Limit3Caption;
    std::string ExternalIdStr;
    std::string ExternalIdInt;
    bool Externalidfield_int64 = false;
    bool AllowLoops = false;
    std::string CoordSys;
    int32_t EPSG = 0;
    std::string PRJ;
    int32_t Codepage = 0;
    std::string SpeedFile;
    int32_t Connection = 0;
    std::string Table;
    // The database schema of Table (empty for a file), so that later reads
    // address the very table imported when its name is in several schemas.
    std::string Schema;
};

class TKelvaneConnection {
public:
    TKelvaneConnection();
    virtual ~TKelvaneConnection();
    TKelvaneConnection(const TKelvaneConnection&) = delete;
    TKelvaneConnection& operator=(const TKelvaneConnection&) = delete;

    virtual bool CheckMapCatalog() = 0;
    // The kind's factory key ("folder" ...) and display title.
    virtual std::string Name() const = 0;
    virtual std::string Title() const = 0;
    // The base keys "provider" and "connectionname" under the template
    // "connection".
    static void RegisterConfig(TKelvaneConfig& AConfig);
    // Runs the kind's new-connection dialog (see the dialog registry): true
    // on OK, with the entries copied into this connection.
    virtual bool LoadFromDialog(void* AParent) = 0;
    virtual void LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection);
    virtual void SaveToConfig(TKelvaneConfig& AConfig);
    // Open: when active, lists the tables anew and sorts them. Close:
    // inactive, no tables. Refresh: when active, lists the tables again.
    virtual void Open();
    virtual void Close();
    virtual void Refresh();
    virtual bool IsValid() { return true; }
    virtual std::string IsValidMessage() { return {}; }
    virtual void RetrieveTables() = 0;
    virtual void RetrieveCount(TKelvaneTable& ATable) = 0;
    virtual std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string& AName, const std::string& ASchema) = 0;
    // The table's records in the order the library's import numbered the
    // links it built from them, so that record k belongs to link k. The
    // database kinds order their query by the library's clause
    // (tarnex::ImportOrderBy); the default raises, as a kind that cannot
    // keep that order must not be read as if it did.
    virtual std::unique_ptr<TKelvaneDataset> RetrieveTableInLinkOrder(const std::string& AName,
                                                                      const std::string& ASchema);
    virtual void Scan(TKelvaneTable& ATable) = 0;
    // Builds the network of the selected table into AParams.Path behind
    // the progress window: true on success, with AParams as the import left
    // them (a failing external-id field cleared). The default raises: the
    // kind cannot import.
    virtual bool Import(void* AParent, TImportParams& AParams);

    // Logs "Add File: <name>"; the table of that name (without case) or a
    // new one appended; marks it retrieved.
    TKelvaneTablePtr AddTable(const std::string& AName);
    void UnSelectTables();
    // Erases the connection's section from the settings file.
    void Delete(TKelvaneConfig& AConfig);
    static std::string FieldTypeToStr(const TKelvaneField& AField);

    bool MapCatalog() const { return FMapCatalog; }
    const std::string& Section() const { return FSection; }
    void SetSection(const std::string& Value) { FSection = Value; }
    bool Active() const { return FActive; }
    const std::string& ConnectionName() const { return FConnectionName; }
    void SetConnectionName(const std::string& Value) { FConnectionName = Value; }
    TConnectionType ConnectionType() const { return FConnectionType; }
    TConnectionClass ConnectionClass() const { return FConnectionClass; }
    TListTable& Tables() { return FTables; }
    const TListTable& Tables() const { return FTables; }
    // The digits of Section as a number: connection007 gives 7; 0 without.
    int32_t ConnectionID() const;
    TKelvaneTablePtr FirstTableSelected() const;
    // Why the last Open left the connection closed; "" after one that opened.
    const std::string& LastError() const { return FLastError; }

protected:
    // An Open that leaves the connection closed: AReason is kept in
    // LastError, ALogged goes to the log and AText into an error box.
    void Failed(const std::string& AReason, const std::string& AText, const std::exception& ALogged);

    bool FMapCatalog = false;
    std::string FSection;
    bool FActive = false;
    std::string FConnectionName;
    TConnectionType FConnectionType = ctNone;
    TConnectionClass FConnectionClass = ccNone;
    TListTable FTables;
    std::shared_ptr<TConnectionLink> FLink;
    std::string FLastError;
};

// The dialogs that make a new connection of a kind, filled by the UI (and by
// tests with fakes). A dialog answers true on OK after copying its entries
// into the connection, false on Cancel without changing it.
using TConnectionDialog = std::function<bool(void* AParent, TKelvaneConnection& AConnection)>;
void RegisterConnectionDialog(const std::string& AKind, TConnectionDialog ADialog);
void UnregisterConnectionDialog(const std::string& AKind);
// Raises when the kind has no dialog.
const TConnectionDialog& GetConnectionDialog(const std::string& AKind);

}  // namespace kelvane
