/*
 * Exercises the connection model, the connection factory and the folder connection. FakeConnection
 * plays a database: its Open runs the base Open, which lists tables through RetrieveTables, and
 * the tables then send their count and scan requests back to it, where they are tallied. The
 * factory tests fill local factory and config objects through RegisterConnectionKinds or by hand.
 * The folder tests write files below the fixture's directory, open a connection on them, then scan
 * and read the tables and look for the expected lines in the debug log.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Connection.h"
#include "Kelvane.Factory.Connection.h"
#include "app_test_support.h"
#include "foundation/tarnex_exceptions.h"
#include "gdal_fixtures.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::CrLf;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

// A database-like kind for the model's own tests: counts the questions the
// tables ask it.
class FakeConnection : public TKelvaneConnection {
public:
    int CountCalls = 0;
    int ScanCalls = 0;
    // Zero is both the answer for an empty table and the value a table takes as not yet counted,
    // so a test that wants a count to be remembered must set another number.
    int32_t CountAnswer = 0;
    std::vector<std::string> Names;

    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return "fake"; }
    std::string Title() const override { return "Fake"; }
    bool LoadFromDialog(void*) override { return false; }
    // The base Open fills Tables() through RetrieveTables and sorts them, so the override has to
    // end with that call; without it the list would stay empty.
    void Open() override {
        FActive = true;
        TKelvaneConnection::Open();
    }
    // AddTable gives back the table already listed under a name, compared without case, so running
    // this again on Refresh keeps the same table objects.
    void RetrieveTables() override {
        for (const auto& n : Names) AddTable(n)->TableType = ttSQLTable;
    }
    void RetrieveCount(TKelvaneTable& t) override {
        ++CountCalls;
        t.SetRecordCount(CountAnswer);
    }
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override { return nullptr; }
    // The connection marks the table as scanned itself. Two calls of the table's Scan therefore
    // reach this method once.
    void Scan(TKelvaneTable& t) override {
        ++ScanCalls;
        t.Scanned = true;
    }
};

// Sets name, type and width and nothing else. Number stays 0 and the database type stays unknown,
// and the tests of FieldIndex and of the pick lists count on that.
TKelvaneField& AddField(TKelvaneTable& t, const std::string& name, TKelvaneFieldType type, int width = 0) {
    TKelvaneField& f = t.AddField();
    f.Name = name;
    f.FieldType = type;
    f.SetWidth(width);
    return f;
}

class ConnectionTest : public DebugAppTest {};

}  // namespace

TEST_F(ConnectionTest, ConnectionIdIsTheSectionsNumber) {
    FakeConnection c;
    EXPECT_EQ(c.ConnectionID(), 0);
    // The digits after the word are read as decimal despite the leading zero: 012 gives 12, where
    // an octal reading would give 10.
    c.SetSection("connection012");
    EXPECT_EQ(c.ConnectionID(), 12);
    c.SetSection("connection007");
    EXPECT_EQ(c.ConnectionID(), 7);
}

TEST_F(ConnectionTest, FieldTypeTextsAndWidths) {
    const std::pair<TKelvaneFieldType, const char*> cases[] = {
        {ftChar, "Char(40)"}, {ftInteger, "Integer"},   {ftSmallInt, "Smallint"},    {ftDecimal, "Decimal(40,2)"},
        {ftFloat, "Float"},   {ftDate, "Date"},         {ftLogical, "Logical"},      {ftTime, "Time"},
        {ftDateTime, "DateTime"}, {ftGeometry, "Geometry"}, {ftGeography, "Geography"}};
    // Each type gets width 40 and 2 decimals, although only Char and Decimal print them, to prove
    // that the other texts leave them out.
    for (const auto& [type, text] : cases) {
        TKelvaneField f;
        f.FieldType = type;
        f.SetWidth(40);
        f.Decimals = 2;
        EXPECT_EQ(TKelvaneConnection::FieldTypeToStr(f), text);
    }
    TKelvaneField f;  // a field of unknown database type
    EXPECT_EQ(f.FieldType, ftChar);
    EXPECT_EQ(TKelvaneConnection::FieldTypeToStr(f), "Char(0)");
    // The width is held in eight bits and wraps instead of clamping: 300 - 256 = 44. Long
    // character columns therefore show a width smaller than the real one.
    f.SetWidth(300);
    EXPECT_EQ(f.Width, 44);
    EXPECT_EQ(TKelvaneConnection::FieldTypeToStr(f), "Char(44)");
}

TEST_F(ConnectionTest, PickListsOfFields) {
    FakeConnection c;
    auto t = c.AddTable("t");
    AddField(*t, "ID", ftInteger);
    AddField(*t, "NAME", ftChar, 40);
    AddField(*t, "SHAPE", ftGeometry);
    AddField(*t, "LEN", ftDecimal, 10);
    AddField(*t, "WHEN", ftDate);
    AddField(*t, "ODD", ftChar);  // unknown database type: offered as text
    // The old entry must be gone after the first fill: a true first flag empties the list and puts
    // the prompt line on top.
    std::vector<std::string> s{"old"};
    // The last flag adds the (*) mark to character fields, so a caller that reads a name back from
    // such a list has to strip it. Geometry and date fields are in neither group and are skipped.
    t->FillNumericStringFields(s, true, true);
    EXPECT_EQ(s, (std::vector<std::string>{"<pick a field>", "ID", "NAME (*)", "LEN", "ODD (*)"}));
    t->FillNumericStringFields(s, true, false);
    EXPECT_EQ(s, (std::vector<std::string>{"<pick a field>", "ID", "NAME", "LEN", "ODD"}));
    t->FillNumericFields(s, true);
    EXPECT_EQ(s, (std::vector<std::string>{"<pick a field>", "ID", "LEN"}));
    // With false the list is neither emptied nor given a second prompt, so numeric and character
    // fields can be gathered in two calls.
    t->FillStringFields(s, false);  // appended
    EXPECT_EQ(s, (std::vector<std::string>{"<pick a field>", "ID", "LEN", "NAME", "ODD"}));
    // FieldIndex returns the field's Number, not its place in the list: NAME is the second field
    // here, yet the answer is 0. Only -1 means that the name was not found.
    EXPECT_EQ(t->FieldIndex("name"), 0);  // Number of a field the parser did not number
    EXPECT_EQ(t->FieldIndex("missing"), -1);
    ExpectThrowMessage<tarnex::EOutOfRange>([&] { t->GetFieldByName("missing"); }, "Argument out of range");
    // No cursor yet: Null.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t->GetFieldByName("ID").FValue));
    EXPECT_TRUE(t->Eof());  // a database table never opened
}

TEST_F(ConnectionTest, FieldValueConversions) {
    TKelvaneField f;
    // Blanks around a number in text are ignored by both conversions.
    f.FValue = std::string(" 42 ");
    EXPECT_EQ(f.AsInteger(), 42);
    EXPECT_EQ(f.AsFloat(), 42.0);
    f.FValue = int64_t{7};
    EXPECT_EQ(f.AsString(), "7");
    EXPECT_EQ(f.AsSingle(), 7.0f);
    f.FValue = 2.5;
    EXPECT_EQ(f.AsString(), "2.5");
    f.FValue = std::string("abc");
    ExpectThrowMessage<tarnex::EConvertError>([&] { f.AsInteger(); },
                                              "Could not convert variant of type (String) into type (Integer)");
    f.FValue = std::monostate{};
    // Null turns into an empty text but not into a number: AsString gives "" while AsFloat below
    // throws.
    EXPECT_EQ(f.AsString(), "");
    ExpectThrowMessage<tarnex::EConvertError>([&] { f.AsFloat(); },
                                              "Could not convert variant of type (Null) into type (Double)");
}

TEST_F(ConnectionTest, TablePickListAndComparisons) {
    FakeConnection c, d;
    c.SetConnectionName("Roads");
    c.SetSection("connection001");
    d.SetSection("connection002");
    auto main = c.AddTable("Main.SHP");
    auto odd = c.AddTable("we|ird\"<name>.shp");  // legal on Linux
    // The list text is cut after the last slash or colon and put in lower case, so this table
    // shows as part.tab. The other odd characters of the previous name pass through unchanged.
    auto path = c.AddTable("dir/sub:Part.TAB");
    TTablePickList list;
    c.Tables().Fill(list, true);
    EXPECT_EQ(list.Items, (std::vector<std::string>{"<pick a table>", "Roads:main.shp", "Roads:we|ird\"<name>.shp",
                                                    "Roads:part.tab"}));
    // Objects runs parallel to Items, so the prompt line needs a null entry to keep index 1 on the
    // first table.
    EXPECT_EQ(list.Objects, (std::vector<TKelvaneTablePtr>{nullptr, main, odd, path}));
    TTablePickList bare;
    c.Tables().Fill(bare, false);
    // Even when no tables are asked for, Objects gets an entry per item, and those entries are
    // null.
    EXPECT_EQ(bare.Objects[1], nullptr);

    auto upper = c.AddTable("ROADS");
    EXPECT_EQ(c.AddTable("roads"), upper);  // found again without case
    // The same name under another connection is a different table, which IsEqual has to tell
    // apart; comparing names alone would match the two.
    auto other = d.AddTable("roads");
    EXPECT_TRUE(upper->IsEqual(*c.Tables().Locate("Roads")));
    EXPECT_FALSE(upper->IsEqual(*other));
    EXPECT_EQ(c.Tables().Locate("MAIN.shp"), main);
    EXPECT_EQ(c.Tables().Locate("none"), nullptr);
    const std::string log = DebugLog();
    EXPECT_NE(log.find("DEBUG    : Add File: Main.SHP\r\n"), std::string::npos);
}

TEST_F(ConnectionTest, OpenSortsByLowerCaseNameAndRecordCountAsksEachTime) {
    FakeConnection c;
    // Sorted by lower-case name this gives a, a1, b, b2, c. A plain byte order would put B2
    // straight after A and ahead of a1.
    c.Names = {"b", "A", "c", "B2", "a1"};
    c.Open();
    std::vector<std::string> names;
    for (const auto& t : c.Tables()) names.push_back(t->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a1", "b", "B2", "c"}));
    auto t = c.Tables()[0];
    // A count of 0 is not remembered, so two calls that allow a query raise CountCalls to 2.
    // Passing false returns what is known without asking.
    EXPECT_EQ(t->RecordCount(true), 0);
    EXPECT_EQ(t->RecordCount(true), 0);
    EXPECT_EQ(c.CountCalls, 2);
    EXPECT_EQ(t->RecordCount(false), 0);
    EXPECT_EQ(c.CountCalls, 2);
    // Once the answer is 5 the first call asks, making 3 calls, and the second is served from the
    // stored count.
    c.CountAnswer = 5;
    EXPECT_EQ(t->RecordCount(true), 5);
    EXPECT_EQ(t->RecordCount(true), 5);
    EXPECT_EQ(c.CountCalls, 3);
    t->Scan();
    t->Scan();
    EXPECT_EQ(c.ScanCalls, 1);
    // Selection.
    c.Tables()[2]->Selected = true;
    c.Tables()[3]->Selected = true;
    // Tables 2 and 3 of the sorted list, b and B2, are both selected; the one earlier in the list
    // wins.
    EXPECT_EQ(c.FirstTableSelected()->Name, "b");
    c.UnSelectTables();
    EXPECT_EQ(c.FirstTableSelected(), nullptr);
}

TEST_F(ConnectionTest, DroppedTablesStayUsable) {
    // Shared ownership keeps the table alive after the connection has let go of it.
    TKelvaneTablePtr held;
    {
        FakeConnection c;
        c.Names = {"kept"};
        c.Open();
        held = c.Tables()[0];
        AddField(*held, "ID", ftInteger);
        c.Refresh();  // the same name is found again: the same table
        EXPECT_EQ(c.Tables()[0], held);
        c.Close();
        EXPECT_TRUE(c.Tables().empty());
        EXPECT_FALSE(c.Active());
        // Close empties the list but leaves the link from table to connection. The link is cleared
        // only when the connection object is destroyed, as the check after this block shows.
        EXPECT_EQ(held->Connection(), &c);
    }
    // The connection is gone; the table still answers.
    EXPECT_EQ(held->Connection(), nullptr);
    EXPECT_EQ(held->Name, "kept");
    EXPECT_EQ(held->FieldIndex("id"), 0);
    // Without a connection there is nobody to ask, so the count is 0, and Scan and Open return
    // quietly with the cursor at its end.
    EXPECT_EQ(held->RecordCount(true), 0);
    held->Scan();
    held->Open();
    EXPECT_TRUE(held->Eof());
    TTablePickList l;
    TListTable list;
    list.push_back(held);
    list.Fill(l, false);
    // The part before the colon is the connection's name, which is empty for a table that has lost
    // its connection.
    EXPECT_EQ(l.Items[1], ":kept");
}

TEST(ConnectionFactory, KindsByKey) {
    // One call to RegisterConnectionKinds fills both objects: the factory with the four kinds and
    // the config with the keys that their settings use.
    TKelvaneConfig config;
    TKelvaneFactory factory;
    RegisterConnectionKinds(factory, config);
    EXPECT_EQ(factory.Count(), 4u);
    EXPECT_TRUE(factory.IsRegistered("folder"));
    // Keys are compared with case, so "Folder" is unknown here and GetInstance throws for it
    // further down.
    EXPECT_FALSE(factory.IsRegistered("Folder"));
    for (const char* k : {"oracle", "mssql", "postgre"}) {
        ASSERT_TRUE(factory.IsRegistered(k)) << k;
        auto sql = factory.GetInstance(k, nullptr);
        EXPECT_EQ(sql->Name(), k);
        EXPECT_EQ(sql->ConnectionClass(), ccSQL);
        EXPECT_EQ(factory.GetParam(k).Title, sql->Title());
    }
    EXPECT_EQ(factory.GetInstance("oracle", nullptr)->ConnectionType(), ctOracle);
    EXPECT_EQ(factory.GetInstance("mssql", nullptr)->ConnectionType(), ctMSSQL);
    EXPECT_EQ(factory.GetInstance("postgre", nullptr)->ConnectionType(), ctPOSTGRE);
    EXPECT_THROW(factory.GetInstance("Folder", nullptr), TFactoryMethodKeyNotRegisteredException);
    auto c = factory.GetInstance("folder", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ConnectionType(), ctFolder);
    EXPECT_EQ(c->ConnectionClass(), ccFolder);
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(c->Section(), "");
    EXPECT_EQ(c->ConnectionName(), "");
    EXPECT_EQ(c->Name(), "folder");
    EXPECT_EQ(c->Title(), "GIS Files (SHP, TAB)");
    EXPECT_EQ(dynamic_cast<TKelvaneConnectionFolder*>(c.get()) != nullptr, true);
    // Registered settings keys.
    EXPECT_TRUE(config.IsRegistered("connection.provider"));
    EXPECT_TRUE(config.IsRegistered("connection.connectionname"));
    // Settings keys keep their exact case too: this one is registered with a capital C, unlike its
    // neighbours, and the lower-case spelling is not found.
    EXPECT_TRUE(config.IsRegistered("Connection.path"));
    EXPECT_FALSE(config.IsRegistered("connection.path"));
    for (const char* k : {"connection.server", "connection.database", "connection.user", "connection.password"})
        EXPECT_TRUE(config.IsRegistered(k)) << k;

    try {
        RegisterConnectionKinds(factory, config);
        ADD_FAILURE() << "registered twice";
    } catch (const TFactoryMethodKeyAlreadyRegisteredException& e) {
        // The exception carries no text, so a handler has to go by its type or by ClassName().
        EXPECT_STREQ(e.what(), "");
        EXPECT_STREQ(e.ClassName(), "TFactoryMethodKeyAlreadyRegisteredException");
    }
    try {
        factory.UnregisterFactoryMethod("sqlite");
        ADD_FAILURE() << "unregistered an unknown key";
    } catch (const TFactoryMethodKeyNotRegisteredException& e) {
        EXPECT_STREQ(e.what(), "");
        EXPECT_STREQ(e.ClassName(), "TFactoryMethodKeyNotRegisteredException");
    }
    for (const char* k : {"folder", "oracle", "mssql", "postgre"}) factory.UnregisterFactoryMethod(k);
    EXPECT_EQ(factory.Count(), 0u);
}

TEST(ConnectionFactory, TitlesAndClasses) {
    TKelvaneFactory f;
    // Titles and classes can be registered without a factory method; KindList and GetParam then
    // still answer for them.
    f.RegisterParam(FolderKindName, FolderKindTitle, ccFolder);
    f.RegisterParam(OracleKindName, OracleKindTitle, ccSQL);
    f.RegisterParam(MSSQLKindName, MSSQLKindTitle, ccSQL);
    f.RegisterParam(PostgreKindName, PostgreKindTitle, ccSQL);
    f.RegisterParam(FolderKindName, "Another title", ccSQL);  // the first stays
    EXPECT_EQ(f.GetParam("folder").Title, "GIS Files (SHP, TAB)");
    EXPECT_EQ(f.GetParam("folder").ConnectionClass, ccFolder);
    // An unknown key yields an empty title and ccNone instead of an exception, unlike GetInstance.
    EXPECT_EQ(f.GetParam("nothing").Title, "");
    EXPECT_EQ(f.GetParam("nothing").ConnectionClass, ccNone);
    // Entries read Title=key and come in the order of registration, filtered by class; without an
    // argument the folder kind is included as well.
    EXPECT_EQ(f.KindList(ccSQL),
              (std::vector<std::string>{"Oracle=oracle", "Microsoft SQL Server=mssql", "PostgreSQL=postgre"}));
    EXPECT_EQ(f.KindList(), (std::vector<std::string>{"GIS Files (SHP, TAB)=folder", "Oracle=oracle",
                                                      "Microsoft SQL Server=mssql", "PostgreSQL=postgre"}));
}

// A kind taken out of the factory is no longer offered, also when taken out
// through the plain factory: its title cannot outlive it.
TEST(ConnectionFactory, AnUnregisteredKindIsNoLongerOffered) {
    TKelvaneConfig config;
    TKelvaneFactory f;
    RegisterConnectionKinds(f, config);
    f.RegisterFactoryMethod("extra", [](TFactoryArg) { return std::make_unique<TKelvaneConnectionFolder>(); });
    f.RegisterParam("extra", "Extra Files", ccFolder);
    ASSERT_EQ(f.KindList(ccFolder), (std::vector<std::string>{"GIS Files (SHP, TAB)=folder", "Extra Files=extra"}));
    f.UnregisterFactoryMethod("extra");
    EXPECT_EQ(f.KindList(ccFolder), std::vector<std::string>{"GIS Files (SHP, TAB)=folder"});
    EXPECT_EQ(f.GetParam("extra").Title, "");
    // The call goes through a reference to the base class, so the title has to disappear even when
    // the caller does not know the derived type.
    TKelvaneFactoryBase<std::string, TKelvaneConnection, TFactoryArg>& plain = f;
    plain.UnregisterFactoryMethod(OracleKindName);
    EXPECT_EQ(f.KindList(ccSQL), (std::vector<std::string>{"Microsoft SQL Server=mssql", "PostgreSQL=postgre"}));
}

// ---- the folder connection -------------------------------------------------------------

namespace {
class FolderTest : public ConnectionTest {
protected:
    std::string Folder() {
        const std::string f = Path("data");
        fs::create_directories(f);
        return f;
    }
    std::vector<std::string> Names(const TKelvaneConnection& c) {
        std::vector<std::string> n;
        for (const auto& t : c.Tables()) n.push_back(t->Name);
        return n;
    }
};
}  // namespace

TEST_F(FolderTest, ListsShpAndTabFilesWithTheirMap) {
    const std::string d = Folder();
    // The files hold a single x, so listing can go by name alone. lakes.tab lacks a .map beside it
    // and is left out, while roads.tab has one; the hidden file and the .shx and .dbf files are no
    // tables either.
    for (const char* f : {"roads.SHP", "roads.tab", "roads.map", "lakes.tab", ".hidden.shp", "a.shx", "a.dbf"})
        WriteFileText(d + "/" + f, "x");
    // A directory whose name ends in .shp must not be taken for a file.
    fs::create_directories(d + "/x.shp");
    TKelvaneConnectionFolder c;
    c.SetPath(d);
    c.Open();
    EXPECT_TRUE(c.Active());
    EXPECT_EQ(Names(c), (std::vector<std::string>{"roads.SHP", "roads.tab"}));
    EXPECT_EQ(c.Tables()[0]->TableType, ttSHPFile);
    EXPECT_EQ(c.Tables()[1]->TableType, ttTABFile);
    EXPECT_EQ(c.Tables()[1]->FilePath, d);
    EXPECT_EQ(c.Tables()[1]->FileName(), d + "/roads.tab");
    const std::string log = DebugLog();
    EXPECT_NE(log.find("DEBUG    : Finding Files: " + d + "/*.SHP\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DEBUG    : Finding Files: " + d + "/*.TAB\r\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG    : Add File: roads.SHP\r\n"), std::string::npos);
    EXPECT_EQ(log.find("lakes.tab"), std::string::npos);
}

TEST_F(FolderTest, OnlyShxAndDbfListNothingAndAVanishedFolderIsInvalid) {
    const std::string d = Folder();
    WriteFileText(d + "/a.shx", "x");
    WriteFileText(d + "/a.dbf", "x");
    TKelvaneConnectionFolder c;
    c.SetPath(d);
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(c.IsValidMessage(), "Folder is Valid");
    c.Open();
    EXPECT_TRUE(c.Tables().empty());
    // The path may be changed on an open connection. IsValid looks at the new folder at once, and
    // Refresh on it gives an empty list without throwing.
    c.SetPath(Path("gone"));
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(c.IsValidMessage(), "Folder " + Path("gone") + " no longer exists.");
    c.Refresh();
    EXPECT_TRUE(c.Tables().empty());
    EXPECT_FALSE(c.CheckMapCatalog());
}

TEST_F(FolderTest, ScansATabWhoseMapDiffersInCaseAndRescansAfterRefresh) {
    const std::string d = Folder();
    const std::string csv = WriteCsv(dir_.string(), "src", SampleRoadsCsv, SampleRoadsCsvt);
    // Ogr2Ogr returns an error text, empty on success. ASSERT stops the test here, since nothing
    // below makes sense without the files.
    ASSERT_EQ(Ogr2Ogr(csv, d + "/lines.tab", "MapInfo File", {"-nln", "lines"}), "");
    ASSERT_EQ(Ogr2Ogr(csv, d + "/roads.shp", "ESRI Shapefile", {"-nln", "roads"}), "");
    // On a file system that tells case apart, lines.map no longer exists after this, so listing
    // and reading the table both have to find lines.MAP.
    fs::rename(d + "/lines.map", d + "/lines.MAP");
    TKelvaneConnectionFolder c;
    c.SetPath(d);
    c.SetConnectionName("Files");
    c.Open();
    ASSERT_EQ(Names(c), (std::vector<std::string>{"lines.tab", "roads.shp"}));
    auto tab = c.Tables()[0];
    tab->Scan();
    EXPECT_TRUE(tab->Scanned);
    EXPECT_EQ(tab->RecordCount(true), 3);
    EXPECT_EQ(tab->Fields().size(), OgrInfo(d + "/lines.tab").Layer.Fields.size());
    EXPECT_EQ(tab->ObjectType(), totLine);
    auto shp = c.Tables()[1];
    shp->Scan();
    EXPECT_EQ(shp->RecordCount(true), 3);
    std::vector<std::string> fields;
    shp->FillNumericStringFields(fields, true, true);
    // GDAL keeps the CSV's WKT text as a column too.
    EXPECT_EQ(fields, (std::vector<std::string>{"<pick a field>", "WKT (*)", "ID", "NAME (*)", "SPEED"}));
    // Records through the table.
    shp->Open();
    std::vector<std::string> names;
    // Open already stands on the first record, so the loop tests Eof before reading and calls Next
    // afterwards. The field is stored as NAME and found by its lower-case name.
    for (; !shp->Eof(); shp->Next()) names.push_back(shp->GetFieldByName("name").AsString());
    shp->Close();
    EXPECT_EQ(names, (std::vector<std::string>{"Rue Grimaldi", "Boulevard du Larvotto", "Avenue, Princesse"}));
    // A refresh builds new tables, to be scanned again; the old ones stay
    // usable where they are held.
    c.Refresh();
    // Unlike FakeConnection, whose refresh finds the same objects again, the folder connection
    // replaces its tables, so code that holds on to one must fetch it anew to see changes.
    EXPECT_NE(c.Tables()[1], shp);
    EXPECT_FALSE(c.Tables()[1]->Scanned);
    EXPECT_EQ(shp->Fields().size(), 4u);
}

TEST_F(FolderTest, AFolderThatVanishesBeforeTheScanIsLogged) {
    const std::string d = Folder();
    const std::string csv = WriteCsv(dir_.string(), "src", SampleRoadsCsv, SampleRoadsCsvt);
    ASSERT_EQ(Ogr2Ogr(csv, d + "/roads.shp", "ESRI Shapefile", {"-nln", "roads"}), "");
    TKelvaneConnectionFolder c;
    c.SetPath(d);
    c.Open();
    ASSERT_EQ(c.Tables().size(), 1u);
    // The table stays listed although its file is gone. Scan then logs the failure and leaves the
    // fields empty, whereas Open throws.
    fs::remove_all(d);
    c.Tables()[0]->Scan();
    EXPECT_TRUE(c.Tables()[0]->Fields().empty());
    EXPECT_THROW(c.Tables()[0]->Open(), tarnex::EFOpenError);
    EXPECT_NE(DebugLog().find("ERROR    : SHP Scan: Cannot open file"), std::string::npos);
}

TEST_F(FolderTest, SettingsAndDialog) {
    TKelvaneConfig config;
    TKelvaneFactory factory;
    RegisterConnectionKinds(factory, config);
    config.Attach(Path("k.ini"), true);
    auto c = factory.GetInstance("folder", nullptr);
    // The cast holds because the factory makes a TKelvaneConnectionFolder for this key.
    auto* f = static_cast<TKelvaneConnectionFolder*>(c.get());
    // No dialog registered: a clear error.
    ExpectThrowMessage<tarnex::Exception>([&] { f->LoadFromDialog(nullptr); },
                                          "No dialog for connections of kind folder");
    int shown = 0;
    RegisterConnectionDialog("folder", [&](void*, TKelvaneConnection& conn) {
        ++shown;
        if (shown == 1) return false;  // Cancel
        auto& folder = static_cast<TKelvaneConnectionFolder&>(conn);
        folder.SetConnectionName("Roads");
        folder.SetPath("/data/roads");
        return true;
    });
    EXPECT_FALSE(f->LoadFromDialog(nullptr));
    EXPECT_EQ(f->Path(), "");
    EXPECT_TRUE(f->LoadFromDialog(nullptr));
    // The dialog is registered outside the factory and its lambda refers to the local counter, so
    // it has to be removed before the test ends; a later call would touch a dead variable.
    UnregisterConnectionDialog("folder");
    // The section decides under which heading SaveToConfig writes, so it is set before saving.
    f->SetSection("connection003");
    f->SaveToConfig(config);
    config.Save();
    EXPECT_EQ(ReadFileText(Path("k.ini")),
              CrLf({"[connection003]", "provider=folder", "connectionname=Roads", "path=/data/roads"}));
    auto g = factory.GetInstance("folder", nullptr);
    g->LoadFromConfig(config, "connection003");
    EXPECT_EQ(g->Section(), "connection003");
    EXPECT_EQ(g->ConnectionName(), "Roads");
    EXPECT_EQ(static_cast<TKelvaneConnectionFolder*>(g.get())->Path(), "/data/roads");
    EXPECT_EQ(g->ConnectionID(), 3);
    // Delete takes effect in the file by itself: no Save follows, and the file is already empty.
    g->Delete(config);
    EXPECT_EQ(ReadFileText(Path("k.ini")), "");
}
