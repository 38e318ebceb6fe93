// The file and database import pages on real widgets: their captions, hints
// and defaults, the field lists, and what Execute hands to the import.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "Kelvane.Network.h"
#include "Kelvane.System.h"
#include "test_import_pages_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Plays a user at the import pages against a fake connection and compares what is displayed, asked
// and handed over. A test fills the fake's static state (its field list or a shapefile folder)
// before it opens a table, gets back the page displayed for that table, then picks, types and
// ticks in it. Execute presses the button and returns the settings the fake recorded, or none when
// the page refused. Prompts are answered from a script and recorded, so their text and order can
// be compared. A test that opens a second table calls Stop first.
class ImportPages : public ImportPagesTest {
protected:
    // A folder-class table "roads" with these fields, its file page shown.
    TFrameImport* FilePage(std::vector<TFakeField> AFields, const std::string& AConnection = "Shapes") {
        // The field list is static in the fake, so it is in place before OpenTable runs and the
        // page fills its lists. AFields is a copy, so the move leaves a caller's shared list such
        // as Mixed untouched.
        ImportFakeConnection::Fields = std::move(AFields);
        return ShowImport<TFrameImport>(OpenTable("importfolder", AConnection, "roads"));
    }
    TFrameImportSQL* DatabasePage(std::vector<TFakeField> AFields, const std::string& AConnection = "PG") {
        ImportFakeConnection::Fields = std::move(AFields);
        return ShowImport<TFrameImportSQL>(OpenTable("importdb", AConnection, "roads"));
    }
    // A shapefile "roads.shp" in a folder of its own whose code page is not
    // declared (no .cpg, no language byte), its file page shown.
    TFrameImport* UndeclaredCodePage() {
        const std::string d = Path("shp");
        fs::create_directories(d);
        WriteShp(d + "/roads.shp", false);
        // A code page can be declared in two places, this side file and a byte of the .dbf header.
        // Both have to go, or the table would still count as declared.
        fs::remove(d + "/roads.cpg");
        // Opening with in and out together changes the file in place; out alone would empty it and
        // destroy the table.
        std::fstream dbf(d + "/roads.dbf", std::ios::in | std::ios::out | std::ios::binary);
        // Offset 29 of a .dbf header holds the language driver byte, and zero there means that
        // none is given.
        dbf.seekp(29);
        dbf.put('\0');
        // Closing writes the changed byte out before the page reads the table.
        dbf.close();
        ImportFakeConnection::SHPFolder = d;
        return ShowImport<TFrameImport>(OpenTable("importfolder", "Shapes", "roads.shp"));
    }
    // Execute; the settings the import was handed, or none.
    std::optional<TImportParams> Execute(QWidget* APage) {
        // The count tells a new import from an old one. With three imports recorded, a refused
        // Execute leaves three and gives none, where back() alone would return the settings of the
        // third again.
        const size_t before = ImportFakeConnection::Imports.size();
        Press(APage, "ButtonExecute");
        if (ImportFakeConnection::Imports.size() == before) return std::nullopt;
        return ImportFakeConnection::Imports.back();
    }
};

// Three numeric fields, two text fields, a geometry and a date. The last two kinds are expected in
// none of the field lists. SHAPE stands before REF, so the place of an item and the place of its
// field differ: REF is the sixth field but the fifth item after the placeholder of the external ID
// list.
const std::vector<TFakeField> Mixed = {
    {"ID", ftInteger}, {"NAME", ftChar}, {"CLASS", ftSmallInt}, {"LEN", ftFloat}, {"SHAPE", ftGeometry},
    {"REF", ftChar},   {"WHEN", ftDate},
};

struct TCaption {
    const char* Control;
    const char* Label;  // of the control's label; nullptr: the control's own text
    // A null hint is a claim too: the control must then have an empty tooltip.
    const char* Hint;
};

// The ASSERT inside leaves only this function, so after a missing control the remaining rows are
// skipped while the calling test goes on.
void ExpectCaptions(QWidget* APage, const std::vector<TCaption>& ACaptions) {
    for (const TCaption& c : ACaptions) {
        QWidget* w = APage->findChild<QWidget*>(c.Control);
        ASSERT_NE(w, nullptr) << c.Control;
        // Without a label only the hint is compared; button texts are compared in the page tests
        // themselves.
        if (c.Label) { EXPECT_EQ(ImportPagesTest::LabelOf(APage, w), c.Label) << c.Control; }
        EXPECT_EQ(w->toolTip().toStdString(), c.Hint ? c.Hint : "") << c.Control;
    }
}

// The controls both pages have, with the caption of the avoid field.
std::vector<TCaption> SharedCaptions(const char* AAvoid) {
    // Hints are compared to the letter, so a change of wording on the pages has to be made here as
    // well. The rows keep bare pointers, which is sound for literals; AAvoid must likewise outlive
    // the returned list.
    const char* z = "Values should integers -9 to 9";
    const char* limit = "Values should be integers from 0 to 255";
    return {
        {"ComboBoxZFrom", "Z-level from", z},
        {"ComboBoxZTo", "Z-level to", z},
        {"ComboBoxAttribute", "Attribute field", "Values should be integers from 0 to 65535"},
        {"ComboBoxRoadname", "Roadname field", nullptr},
        {"ComboBoxExternalID", "External ID", nullptr},
        {"Limit1Combobox", "Limit 1 Field - Scalar", limit},
        {"Limit2Combobox", "Limit 2 Field - Scalar", limit},
        {"Limit3Combobox", "Limit 3 Field - Scalar", limit},
        {"Limit1Caption", "Limit 1 Caption", nullptr},
        {"Limit2Caption", "Limit 2 Caption", nullptr},
        {"Limit3Caption", "Limit 3 Caption", nullptr},
        {"Limit4Combobox", AAvoid, limit},
        {"AllowLoopsCheckBox", nullptr, "We do not recommend allowing loops (see documentation)"},
        {"EditFolder", "Output Folder", nullptr},
        {"EditNetworkName", "Network Name", nullptr},
        {"ButtonExecute", nullptr, nullptr},
        {"SpeedButtonFolder", nullptr, nullptr},
    };
}

// Each title is closed by a bar, so one string comparison covers the number, the order and the
// text of the boxes, and a box without a title would appear as an empty stretch before its bar.
std::string GroupTitles(QWidget* APage) {
    std::string s;
    for (QGroupBox* g : APage->findChildren<QGroupBox*>()) s += g->title().toStdString() + "|";
    return s;
}

TEST_F(ImportPages, FilePageShowsEveryCaptionHintAndDefault) {
    TFrameImport* page = FilePage(Mixed);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GroupTitles(page), "Fields|Limit|Options|Coordinate Information|");
    ExpectCaptions(page, SharedCaptions("Avoid Field - Bit Pattern"));
    ExpectCaptions(page, {
        {"ComboBoxCodePage", "Code Page", nullptr},
        {"CoordSysLabel", "MapInfo CoordSys string (fill in manually if you use SHP files)", nullptr},
        {"EPSGLabel", "EPSG code (fill in manually)", nullptr},
        {"PRJLabel", "ESRI PRJ-file (fill in manually if you use TAB files)", nullptr},
        {"bWGS84", nullptr, "Set to lat/long WGS84 coordinate system"},
        {"bBNG", nullptr, "Set to BNG coordinate system"},
        {"CheckBoxAllowIDBig", nullptr, nullptr},
    });
    // These buttons and check boxes carry their own text and have no label, so ExpectCaptions
    // compares only their hints and the texts need this second table.
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"CheckBoxGeography", "Geography"}, {"CheckBoxAllowIDBig", "Allow ID > 2 GB"},
        {"AllowLoopsCheckBox", "Allow loops"}, {"bWGS84", "WGS84"}, {"bBNG", "British National Grid"},
        {"ButtonExecute", "Execute"}, {"SpeedButtonFolder", "..."}};
    for (const auto& [name, text] : texts)
        EXPECT_EQ(Control<QAbstractButton>(page, name)->text().toStdString(), text) << name;
    EXPECT_EQ(Control<QLabel>(page, "LabelTextFields")->text().toStdString(), "(*) text fields");
    EXPECT_EQ(Control<QLabel>(page, "LabelCodePage")->text().toStdString(), "Code Page");

    EXPECT_TRUE(Control<QCheckBox>(page, "CheckBoxGeography")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(page, "AllowLoopsCheckBox")->isChecked());
    // No external ID is chosen yet, and this box is displayed only beside a numeric one.
    EXPECT_FALSE(Control<QWidget>(page, "CheckBoxAllowIDBig")->isVisible());
    // The fake's table declares its code page (it has no file): the list stays hidden.
    EXPECT_FALSE(Control<QWidget>(page, "ComboBoxCodePage")->isVisible());
    EXPECT_FALSE(Control<QWidget>(page, "LabelCodePage")->isVisible());
    // The hidden list still stands at its placeholder, which Execute must not take for a missing
    // choice when the table declares its code page.
    EXPECT_EQ(Box(page, "ComboBoxCodePage")->currentText().toStdString(), "<pick a value>");
    EXPECT_EQ(Edit(page, "EditNetworkName")->text().toStdString(), "Shapes: roads");
    EXPECT_EQ(Control<QWidget>(page, "SpeedButtonFolder")->height(), Edit(page, "EditFolder")->height());

    // The order is that of the table's fields, with text, geometry and date left out.
    const std::vector<std::string> numeric{"<pick a field>", "ID", "CLASS", "LEN"};
    for (const char* name : {"ComboBoxZFrom", "ComboBoxZTo", "ComboBoxAttribute", "Limit1Combobox", "Limit2Combobox",
                             "Limit3Combobox", "Limit4Combobox"}) {
        EXPECT_EQ(Items(Box(page, name)), numeric) << name;
        EXPECT_EQ(Box(page, name)->currentIndex(), 0) << name;
    }
    // This list holds text fields alone and needs no mark. The external ID list below mixes both
    // kinds, so its text fields carry the (*) that the page's label explains.
    EXPECT_EQ(Items(Box(page, "ComboBoxRoadname")), (std::vector<std::string>{"<pick a field>", "NAME", "REF"}));
    EXPECT_EQ(Items(Box(page, "ComboBoxExternalID")),
              (std::vector<std::string>{"<pick a field>", "ID", "NAME (*)", "CLASS", "LEN", "REF (*)"}));
}

TEST_F(ImportPages, DatabasePageShowsEveryCaptionHintAndDefault) {
    TFrameImportSQL* page = DatabasePage(Mixed);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GroupTitles(page), "Fields|Limit|Options|");
    ExpectCaptions(page, SharedCaptions("Avoid Field - BitPattern"));
    // These controls belong to the file page alone, so looking them up here must give null.
    for (const char* absent : {"ComboBoxCodePage", "CheckBoxAllowIDBig", "CoordSysLabel", "EPSGLabel", "PRJLabel",
                               "bWGS84", "bBNG"})
        EXPECT_EQ(Control<QWidget>(page, absent), nullptr) << absent;
    EXPECT_EQ(Control<QAbstractButton>(page, "CheckBoxGeography")->text().toStdString(), "Geography");
    EXPECT_TRUE(Control<QCheckBox>(page, "CheckBoxGeography")->isChecked());
    EXPECT_EQ(Control<QAbstractButton>(page, "ButtonExecute")->text().toStdString(), "Execute");
    EXPECT_EQ(Control<QLabel>(page, "LabelTextFields")->text().toStdString(), "(*) text fields");
    // The folder Kelvane 2\PG\roads of the documents folder, not made yet.
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), Documents() + "/Kelvane 2/PG/roads");
    // The check is on the upper folder and not on the proposed path itself, so that not even a
    // parent folder may have been made by displaying the page.
    EXPECT_FALSE(fs::exists(Documents() + "/Kelvane 2"));
    EXPECT_EQ(Edit(page, "EditNetworkName")->text().toStdString(), "PG: roads");
}

TEST_F(ImportPages, CodePageListHoldsItsItemsInOrder) {
    TFrameImport* page = UndeclaredCodePage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Control<QWidget>(page, "ComboBoxCodePage")->isVisible());
    EXPECT_TRUE(Control<QWidget>(page, "LabelCodePage")->isVisible());
    // The comparison is exact: the placeholder comes first, the numbers rise, and the blank at the
    // end of the 28591 item counts, so an editor that trims it inside the string breaks the test.
    const std::vector<std::string> expected = {
        "<pick a value>",
        "437 — The original IBM PC code page",
        "720 — Arabic",
        "737 — Greek",
        "775 — Estonian, Lithuanian and Latvian",
        "850 — \"Multilingual (Latin-1)\" (Western European languages)",
        "852 — \"Slavic (Latin-2)\" (Central and Eastern European languages)",
        "855 — Cyrillic",
        "857 — Turkish",
        "858 — \"Multilingual\" with euro symbol",
        "860 — Portuguese",
        "861 — Icelandic",
        "862 — Hebrew",
        "863 — French (Quebec French)",
        "865 — Danish/Norwegian",
        "866 — Cyrillic",
        "869 — Greek",
        "874 — Thai",
        "932 — Supports Japanese",
        "936 — GBK Supports Simplified Chinese",
        "949 — Supports Korean",
        "950 — Supports Traditional Chinese",
        "1200 — UTF-16LE Unicode little-endian",
        "1201 — UTF-16BE Unicode big-endian",
        "1250 — Central and East European Latin",
        "1251 — Cyrillic",
        "1252 — West European Latin",
        "1253 — Greek",
        "1254 — Turkish",
        "1255 — Hebrew",
        "1256 — Arabic",
        "1257 — Baltic",
        "1258 — Vietnamese",
        "10000 — Macintosh Roman encoding (followed by several other Mac character sets)",
        "10007 — Macintosh Cyrillic encoding",
        "10029 — Macintosh Central European encoding",
        "20127 — US-ASCII",
        "28591 — ISO-8859-1 ",
        "65000 — UTF-7 Unicode",
        "65001 — UTF-8 Unicode",
    };
    EXPECT_EQ(Items(Box(page, "ComboBoxCodePage")), expected);
    EXPECT_EQ(Box(page, "ComboBoxCodePage")->currentIndex(), 0);
}

TEST_F(ImportPages, ChosenCodePageReachesTheImport) {
    TFrameImport* page = UndeclaredCodePage();
    ASSERT_NE(page, nullptr);
    // The page asks about a folder only when it is missing; making it first keeps that question
    // out of a test about code pages.
    fs::create_directories(Edit(page, "EditFolder")->text().toStdString());
    // The import gets the number at the head of the item, three, four or five digits long: "437 —
    // The original IBM PC code page" gives 437.
    const std::vector<std::pair<QString, int32_t>> cases = {
        {"1252 — West European Latin", 1252}, {"65001 — UTF-8 Unicode", 65001},
        {"437 — The original IBM PC code page", 437}};
    for (const auto& [item, value] : cases) {
        Pick(Box(page, "ComboBoxCodePage"), item);
        const auto p = Execute(page);
        ASSERT_TRUE(p) << item.toStdString();
        EXPECT_EQ(p->Codepage, value);
    }
}

TEST_F(ImportPages, WithoutACodePageNothingIsMadeAndNoImportStarts) {
    TFrameImport* page = UndeclaredCodePage();
    ASSERT_NE(page, nullptr);
    // Read before Execute, so that the last check looks at the very folder the page proposed.
    const std::string folder = Edit(page, "EditFolder")->text().toStdString();
    EXPECT_FALSE(Execute(page));
    // This being the only message shows the order of the checks: the code page is looked at before
    // the folder, otherwise the question about creating the folder would be recorded too.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Codepage Needs to be Selected"});
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    // The keyboard is left on the list that still needs a choice.
    EXPECT_EQ(QApplication::focusWidget(), Box(page, "ComboBoxCodePage"));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ImportPages, ADeclaredCodePageGivesZero) {
    TFrameImport* page = FilePage(Mixed);
    ASSERT_NE(page, nullptr);
    fs::create_directories(Edit(page, "EditFolder")->text().toStdString());
    const auto p = Execute(page);
    ASSERT_TRUE(p);
    // Zero stands for no choice by the user, as the table names its own code page. The hidden list
    // at its placeholder raises no error here.
    EXPECT_EQ(p->Codepage, 0);
}

TEST_F(ImportPages, CoordinateButtonsFillTheThreeEdits) {
    TFrameImport* page = FilePage(Mixed);
    ASSERT_NE(page, nullptr);
    fs::create_directories(Edit(page, "EditFolder")->text().toStdString());
    struct TCase {
        const char* Button;
        const char* EPSG;
        int32_t Code;
        const char* CoordSys;
        const char* PRJ;
    };
    // All three edits are compared as text. The scale factor has ten decimals in the CoordSys
    // string and nine in the PRJ string, so neither may be derived from or rounded to the other.
    const TCase cases[] = {
        {"bWGS84", "4326", 4326, "CoordSys Earth Projection 1, 104",
         "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
         "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]"},
        {"bBNG", "27700", 27700,
         "CoordSys Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000 Bounds (0, -100000) "
         "(2000000, 1900000)",
         "PROJCS[\"British_National_Grid\",GEOGCS[\"GCS_OSGB_1936\",DATUM[\"D_OSGB_1936\",SPHEROID[\"Airy_1830\","
         "6377563.396,299.3249646]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
         "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",400000.0],PARAMETER[\"False_Northing\","
         "-100000.0],PARAMETER[\"Central_Meridian\",-2.0],PARAMETER[\"Scale_Factor\",0.999601272],"
         "PARAMETER[\"Latitude_Of_Origin\",49.0],UNIT[\"Meter\",1.0]]"},
    };
    // The second round starts with the WGS84 values still in the edits, so it also shows that a
    // button replaces the old text and does not add to it.
    for (const TCase& c : cases) {
        Press(page, c.Button);
        EXPECT_EQ(Edit(page, "EPSGLabel")->text().toStdString(), c.EPSG);
        EXPECT_EQ(Edit(page, "CoordSysLabel")->text().toStdString(), c.CoordSys);
        EXPECT_EQ(Edit(page, "PRJLabel")->text().toStdString(), c.PRJ);
        const auto p = Execute(page);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->EPSG, c.Code);
        EXPECT_EQ(p->CoordSys, c.CoordSys);
        EXPECT_EQ(p->PRJ, c.PRJ);
    }
    // A typed code that is no number gives 0.
    Type(Edit(page, "EPSGLabel"), "abc");
    // An unreadable code does not hold the import up; the settings are still handed over.
    const auto p = Execute(page);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->EPSG, 0);
}

TEST_F(ImportPages, ExternalIdByTheFieldOfTheItemNotByItsText) {
    // A numeric field whose real name ends in the text mark, and a text
    // field of the name the mark would leave.
    TFrameImport* page = FilePage({{"X (*)", ftInteger}, {"X", ftChar}, {"ODD (*)", ftChar}, {"BIG", ftFloat}});
    ASSERT_NE(page, nullptr);
    fs::create_directories(Edit(page, "EditFolder")->text().toStdString());
    QComboBox* id = Box(page, "ComboBoxExternalID");
    // Items 1 and 2 read the same: the first is the integer field "X (*)" without a mark, the
    // second the text field "X" with one. Only their position tells them apart.
    EXPECT_EQ(Items(id), (std::vector<std::string>{"<pick a field>", "X (*)", "X (*)", "ODD (*) (*)", "BIG"}));
    auto* big = Control<QCheckBox>(page, "CheckBoxAllowIDBig");
    struct TCase {
        int Item;
        const char* Str;
        const char* Int;
        bool BigShown;
    };
    // Cutting the mark off the item's text would turn item 1 into "X", the wrong field; the
    // expected result is the numeric "X (*)". Item 3 loses only the added mark and gives "ODD
    // (*)". The last row goes back to the placeholder, which must clear both ids.
    const TCase cases[] = {{1, "", "X (*)", true}, {2, "X", "", false}, {3, "ODD (*)", "", false},
                           {4, "", "BIG", true}, {0, "", "", false}};
    for (const TCase& c : cases) {
        id->setFocus();
        // Home and then one Down for each step selects by position; choosing by text could not
        // tell items 1 and 2 apart.
        QTest::keyClick(id, Qt::Key_Home);
        for (int i = 0; i < c.Item; ++i) QTest::keyClick(id, Qt::Key_Down);
        ASSERT_EQ(id->currentIndex(), c.Item);
        EXPECT_EQ(big->isVisible(), c.BigShown) << c.Item;
        // The test never unticks the box, so the rounds with a text field or no field follow one
        // in which it was ticked, and the flag must still come out false.
        if (c.BigShown) big->setChecked(true);
        const auto p = Execute(page);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ExternalIdStr, c.Str) << c.Item;
        EXPECT_EQ(p->ExternalIdInt, c.Int) << c.Item;
        // A ticked box counts only beside a numeric id.
        EXPECT_EQ(p->Externalidfield_int64, c.BigShown) << c.Item;
    }
}

TEST_F(ImportPages, ExecuteHandsEveryChoiceToTheImport) {
    TFrameImport* page = FilePage(Mixed);
    ASSERT_NE(page, nullptr);
    Pick(Box(page, "ComboBoxZFrom"), "ID");
    Pick(Box(page, "ComboBoxZTo"), "CLASS");
    Pick(Box(page, "ComboBoxAttribute"), "CLASS");
    Pick(Box(page, "ComboBoxRoadname"), "REF");
    Pick(Box(page, "Limit1Combobox"), "LEN");
    Pick(Box(page, "Limit2Combobox"), "ID");
    Pick(Box(page, "Limit3Combobox"), "CLASS");
    Pick(Box(page, "Limit4Combobox"), "ID");
    // Picking a limit field puts its name into the caption beside it, as a starting value the user
    // may overwrite.
    EXPECT_EQ(Edit(page, "Limit1Caption")->text().toStdString(), "LEN");
    EXPECT_EQ(Edit(page, "Limit3Caption")->text().toStdString(), "CLASS");
    // The caption held "ID" from the pick above; the typed text has to win in the settings.
    Type(Edit(page, "Limit2Caption"), "Height");
    // Going back to the placeholder empties the caption as well, so no caption is handed over for
    // a limit without a field.
    Pick(Box(page, "Limit3Combobox"), "<pick a field>");
    EXPECT_EQ(Edit(page, "Limit3Caption")->text().toStdString(), "");
    const std::string folder = Path("out net");
    Type(Edit(page, "EditFolder"), QString::fromStdString(folder));
    Type(Edit(page, "EditNetworkName"), "My Net");
    const auto p = Execute(page);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->Geography);
    EXPECT_EQ(p->ZFrom, "ID");
    EXPECT_EQ(p->ZTo, "CLASS");
    EXPECT_EQ(p->Attribute, "CLASS");
    EXPECT_EQ(p->Roadname, "REF");
    EXPECT_EQ(p->Limit1Field, "LEN");
    EXPECT_EQ(p->Limit2Field, "ID");
    EXPECT_EQ(p->Limit3Field, "");
    // The box named Limit4 does not feed a fourth limit: its field arrives as the avoid field.
    EXPECT_EQ(p->Avoid1Field, "ID");
    EXPECT_EQ(p->Limit1Caption, "LEN");
    EXPECT_EQ(p->Limit2Caption, "Height");
    EXPECT_EQ(p->Limit3Caption, "");
    EXPECT_FALSE(p->AllowLoops);
    EXPECT_EQ(p->Path, folder);
    EXPECT_EQ(p->NetworkName, "My Net");
    EXPECT_EQ(p->Connection, 1);
    EXPECT_EQ(p->Table, "roads");
    EXPECT_EQ(p->SpeedFile, "");
    // The folder was asked for and made for the import; this connection's
    // import does not complete, and the folder made for it goes with it.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Do you want to create folder " + folder});
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    // The fake notes at each import whether the output folder exists. One true entry shows that
    // the folder was made before the import started, though it is gone by the next check.
    EXPECT_EQ(ImportFakeConnection::FolderAtImport, std::vector<bool>{true});
    EXPECT_FALSE(fs::exists(folder));

    // Without geography, into a folder that holds a network.
    fs::create_directories(folder);
    // An empty file of this name is enough for the folder to count as holding a network; without
    // it the Execute below would be refused.
    tarnex::testfiles::WriteFileText(folder + "/tarnex_config.ini", "");
    // The box is ticked by default, so this turns it off. The other choices stay as they were,
    // which the Attribute check below relies on.
    Tick(Control<QCheckBox>(page, "CheckBoxGeography"));
    const auto q = Execute(page);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->Geography);
    EXPECT_EQ(q->Attribute, "CLASS");
}

// Attributes alone need the network they add to: without geography, a
// folder that holds no network is refused before anything is made, on
// either page.
TEST_F(ImportPages, WithoutGeographyAFolderWithoutANetworkIsRefused) {
    const std::string made = Path("empty");
    fs::create_directories(made);
    // A missing folder and an existing empty one must be refused alike, the missing one on both
    // pages.
    const struct {
        bool File;
        std::string Folder;
    } cases[] = {{true, Path("new")}, {true, made}, {false, Path("new")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        // Each round opens the table anew with the records emptied, so that Messages holds the
        // prompts of this round alone.
        Stop();
        prompts_.Records.clear();
        // The two page types do not convert to each other, so one arm is cast to the common base
        // to give the expression a type.
        QWidget* page = c.File ? static_cast<QWidget*>(FilePage(Mixed)) : DatabasePage(Mixed);
        ASSERT_NE(page, nullptr);
        // With an attribute chosen there is something to add, which leaves the folder as the
        // reason for the refusal.
        Pick(Box(page, "ComboBoxAttribute"), "CLASS");
        Tick(Control<QCheckBox>(page, "CheckBoxGeography"));
        Type(Edit(page, "EditFolder"), QString::fromStdString(c.Folder));
        EXPECT_FALSE(Execute(page));
        // One message only: the page does not first offer to create the missing folder.
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"The folder " + c.Folder + " holds no network to add attributes to"});
        EXPECT_EQ(prompts_.Records.back().Icon, TMsgDlgType::mtError);
    }
    // Looked at after all rounds, so that a folder made by either page would be noticed.
    EXPECT_FALSE(fs::exists(Path("new")));
    EXPECT_TRUE(fs::is_empty(made));
}

TEST_F(ImportPages, LoopLinksAreConfirmedOnTheFilePageOnly) {
    TFrameImport* file = FilePage(Mixed);
    ASSERT_NE(file, nullptr);
    // The folder exists, so the question about loops is the only prompt to expect.
    fs::create_directories(Edit(file, "EditFolder")->text().toStdString());
    Tick(Control<QCheckBox>(file, "AllowLoopsCheckBox"));
    // One scripted answer serves one prompt. The first Execute uses up this No; the second finds
    // the script empty and is answered Yes.
    prompts_.Script.emplace_back(TModalResult::mrNo);
    EXPECT_FALSE(Execute(file));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Are you really sure loop links should be allowed?"});
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    const auto p = Execute(file);  // Yes
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->AllowLoops);

    Stop();
    prompts_.Records.clear();
    TFrameImportSQL* db = DatabasePage(Mixed);
    ASSERT_NE(db, nullptr);
    fs::create_directories(Edit(db, "EditFolder")->text().toStdString());
    Tick(Control<QCheckBox>(db, "AllowLoopsCheckBox"));
    const auto q = Execute(db);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->AllowLoops);
    // The folder was made beforehand here too, so an empty record means that this page did not ask
    // about loops.
    EXPECT_TRUE(prompts_.Records.empty());
}

TEST_F(ImportPages, ShowingThePagesMakesNoFolder) {
    const std::string data = Path("data");
    fs::create_directories(data);
    WriteShp(data + "/roads.shp", false);
    ImportFakeConnection::SHPFolder = data;
    TFrameImport* page = ShowImport<TFrameImport>(OpenTable("importfolder", "Shapes", "roads.shp"));
    ASSERT_NE(page, nullptr);
    // A shapefile's network is proposed in a folder beside it, while the database page proposes
    // one below the documents folder.
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), data + "/Network");
    EXPECT_FALSE(fs::exists(data + "/Network"));
    Stop();
    ImportFakeConnection::SHPFolder.clear();
    TFrameImportSQL* db = DatabasePage(Mixed);
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(fs::exists(Documents() + "/Kelvane 2"));
}

TEST_F(ImportPages, DecliningOrFailingTheFolderStartsNoImport) {
    TFrameImportSQL* page = DatabasePage(Mixed);
    ASSERT_NE(page, nullptr);
    const std::string folder = Edit(page, "EditFolder")->text().toStdString();
    prompts_.Script.emplace_back(TModalResult::mrNo);
    EXPECT_FALSE(Execute(page));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Do you want to create folder " + folder});
    // Declining leaves the disk as it was, and no error message follows the question.
    EXPECT_FALSE(fs::exists(folder));

    // A folder that cannot be made: under a file, with a line break, or a
    // name longer than any file system takes.
    tarnex::testfiles::WriteFileText(Path("blocker"), "x");
    // The three fail for different reasons. A file cannot be a parent folder, and the long name
    // exceeds what file systems take, but Unix file systems allow a line break in a name, so that
    // refusal has to come from the program.
    const std::vector<std::string> bad = {Path("blocker") + "/net", Path("two\nlines"),
                                          Path(std::string(10000, 'n'))};
    for (const std::string& f : bad) {
        prompts_.Records.clear();
        // Set directly, as a line break cannot be typed into a one-line edit.
        Edit(page, "EditFolder")->setText(QString::fromStdString(f));
        EXPECT_FALSE(Execute(page));
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{"Do you want to create folder " + f, "Could not create folder " + f}));
        EXPECT_EQ(prompts_.Records.back().Icon, TMsgDlgType::mtError);
    }
    // Covers the declined folder and the three failed ones together.
    EXPECT_TRUE(ImportFakeConnection::Imports.empty());
}

TEST_F(ImportPages, ReadOnlyTableFolderShowsThePageAndReportsTheFolder) {
    const std::string data = Path("readonly");
    fs::create_directories(data);
    WriteShp(data + "/roads.shp", false);
    ImportFakeConnection::SHPFolder = data;
    // A read-only folder, and for a user who may write anyway (root) a file
    // where the network folder would go.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not stop root, so the test asks whether writing is possible after all. In
    // that case a plain file named Network takes the place of the folder, and creating it fails
    // for every user.
    const bool writable = ::access(data.c_str(), W_OK) == 0;
    if (writable) {
        fs::permissions(data, fs::perms::owner_all);
        tarnex::testfiles::WriteFileText(data + "/Network", "not a folder");
    }
    TFrameImport* page = ShowImport<TFrameImport>(OpenTable("importfolder", "Shapes", "roads.shp"));
    ASSERT_NE(page, nullptr);
    // Displaying the page neither tries the folder nor complains; the failure is reported only on
    // Execute.
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_FALSE(Execute(page));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Do you want to create folder " + data + "/Network",
                                                    "Could not create folder " + data + "/Network"}));
    // Deleting the files inside needs write access to their folder, so it is given back for the
    // clearing up.
    fs::permissions(data, fs::perms::owner_all);
}

TEST_F(ImportPages, DatabaseFolderNamesStayInsideTheDocumentsFolder) {
    ImportFakeConnection::Fields = Mixed;
    // Taken as a path, this connection name would climb out of the documents folder; each slash
    // must become an underscore, giving the single folder name ".._up_..".
    TFrameImportSQL* page = DatabasePage(Mixed, "../up/..");
    ASSERT_NE(page, nullptr);
    const fs::path folder(Edit(page, "EditFolder")->text().toStdString());
    EXPECT_EQ(folder.parent_path().parent_path(), fs::path(Documents()) / "Kelvane 2");
    // A path equal to its normal form has no ".." step left in it.
    EXPECT_EQ(folder.lexically_normal(), folder);
    EXPECT_EQ(folder.parent_path().filename(), ".._up_..");
    EXPECT_EQ(folder.filename(), "roads");
    EXPECT_EQ(DefaultDatabaseImportFolder("PG", "a/b"), Documents() + "/Kelvane 2/PG/a_b");
    // An empty name becomes "_", as it would otherwise drop a level of the path. A name of just
    // two dots becomes "__", since as a folder name it would mean the parent.
    EXPECT_EQ(DefaultDatabaseImportFolder("", ".."), Documents() + "/Kelvane 2/_/__");
}

TEST_F(ImportPages, DatabasePageHandsItsChoicesToTheImport) {
    TFrameImportSQL* page = DatabasePage(Mixed);
    ASSERT_NE(page, nullptr);
    Pick(Box(page, "ComboBoxAttribute"), "CLASS");
    Pick(Box(page, "ComboBoxRoadname"), "NAME");
    Pick(Box(page, "Limit1Combobox"), "LEN");
    Pick(Box(page, "Limit4Combobox"), "CLASS");
    // The avoid field has no caption: the first limit's stays.
    EXPECT_EQ(Edit(page, "Limit1Caption")->text().toStdString(), "LEN");
    Pick(Box(page, "ComboBoxExternalID"), "ID");
    auto p = Execute(page);
    ASSERT_TRUE(p);
    // A numeric id goes to the text id as well.
    EXPECT_EQ(p->ExternalIdStr, "ID");
    // Differs from the file page, which hands a numeric id over in ExternalIdInt and leaves the
    // text id empty.
    EXPECT_EQ(p->ExternalIdInt, "");
    EXPECT_EQ(p->Attribute, "CLASS");
    EXPECT_EQ(p->Roadname, "NAME");
    EXPECT_EQ(p->Limit1Field, "LEN");
    EXPECT_EQ(p->Limit1Caption, "LEN");
    EXPECT_EQ(p->Avoid1Field, "CLASS");
    // This page has no controls for the coordinate system, the code page or big ids, so these
    // settings must arrive empty, zero or false.
    EXPECT_EQ(p->CoordSys, "");
    EXPECT_EQ(p->PRJ, "");
    EXPECT_EQ(p->EPSG, 0);
    EXPECT_EQ(p->Codepage, 0);
    EXPECT_FALSE(p->Externalidfield_int64);
    EXPECT_EQ(p->Path, Documents() + "/Kelvane 2/PG/roads");
    // Made for the import, and gone with it as it did not complete.
    EXPECT_EQ(ImportFakeConnection::FolderAtImport, std::vector<bool>{true});
    // Not only the roads folder goes: the parents PG and Kelvane 2, made along with it, must be
    // gone too.
    EXPECT_FALSE(fs::exists(Documents() + "/Kelvane 2"));
    Pick(Box(page, "ComboBoxExternalID"), "NAME (*)");
    p = Execute(page);
    ASSERT_TRUE(p);
    // The mark belongs to the list, not to the field, and is taken off before the name is handed
    // over.
    EXPECT_EQ(p->ExternalIdStr, "NAME");
}

TEST_F(ImportPages, StoredFieldsOfANetworkAreSelectedByTheirFields) {
    TFrameImport* page = FilePage(Mixed);
    ASSERT_NE(page, nullptr);
    TKelvaneNetwork net;
    net.Name = "Old";
    net.FolderPath = Path("old");
    net.Zfromfield = "ID";
    net.Attributefield = "GONE";  // no longer in the table
    net.Roadnamefield = "REF";
    net.Externalidfield = "NAME";  // a text field: its marked item
    net.Externalidfield_int64 = true;
    net.Limit1field = "LEN";
    net.Limit1Caption = "Length";
    net.Avoid1field = "CLASS";
    // The table is already open in the tree, so its node is reused and the page is displayed
    // again, this time with the stored settings.
    page = ShowImport<TFrameImport>(NodeAs<TTableNode>("roads"), &net);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Box(page, "ComboBoxZFrom")->currentText().toStdString(), "ID");
    EXPECT_EQ(Box(page, "ComboBoxZTo")->currentText().toStdString(), "<pick a field>");
    // A stored field that the table has lost falls back to the placeholder.
    EXPECT_EQ(Box(page, "ComboBoxAttribute")->currentText().toStdString(), "<pick a field>");
    EXPECT_EQ(Box(page, "ComboBoxRoadname")->currentText().toStdString(), "REF");
    EXPECT_EQ(Box(page, "ComboBoxExternalID")->currentText().toStdString(), "NAME (*)");
    // The network stores the big-id flag as true, but its id is a text field, and that decides
    // whether the box is displayed.
    EXPECT_FALSE(Control<QWidget>(page, "CheckBoxAllowIDBig")->isVisible());
    EXPECT_EQ(Box(page, "Limit1Combobox")->currentText().toStdString(), "LEN");
    // The stored caption wins over the field name "LEN" that picking the field by hand would put
    // here.
    EXPECT_EQ(Edit(page, "Limit1Caption")->text().toStdString(), "Length");
    EXPECT_EQ(Box(page, "Limit4Combobox")->currentText().toStdString(), "CLASS");
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), net.FolderPath);
    EXPECT_EQ(Edit(page, "EditNetworkName")->text().toStdString(), "Old");

    // Shown again without a network: the defaults come back.
    page = ShowImport<TFrameImport>(NodeAs<TTableNode>("roads"));
    // Nothing of the network may linger: field, caption and name all return to what a first
    // display gives.
    EXPECT_EQ(Box(page, "ComboBoxZFrom")->currentIndex(), 0);
    EXPECT_EQ(Edit(page, "Limit1Caption")->text().toStdString(), "");
    EXPECT_EQ(Edit(page, "EditNetworkName")->text().toStdString(), "Shapes: roads");
}

TEST_F(ImportPages, ManyFieldsWithBlanksQuotesAndLettersOfAnyScript) {
    std::vector<TFakeField> fields;
    // Even numbers make integer fields and odd ones text fields, 250 of each. Every third name
    // also holds both kinds of quotes and two blanks in a row.
    for (int i = 0; i < 500; ++i)
        fields.push_back({"f " + std::to_string(i) + (i % 3 == 0 ? " \"q'\" " : " ") + "Straße ÿ 道路",
                          i % 2 ? ftChar : ftInteger});
    TFrameImportSQL* page = DatabasePage(fields);
    ASSERT_NE(page, nullptr);
    // 250 fields and the placeholder; the external ID list takes both kinds, hence 501.
    EXPECT_EQ(Box(page, "ComboBoxAttribute")->count(), 251);
    EXPECT_EQ(Box(page, "ComboBoxRoadname")->count(), 251);
    EXPECT_EQ(Box(page, "ComboBoxExternalID")->count(), 501);
    QComboBox* id = Box(page, "ComboBoxExternalID");
    id->setFocus();
    // End selects the last item, field 499. Its number is odd, so it is a text field and its item
    // carries the mark.
    QTest::keyClick(id, Qt::Key_End);
    QComboBox* road = Box(page, "ComboBoxRoadname");
    road->setFocus();
    QTest::keyClick(road, Qt::Key_End);
    const auto p = Execute(page);
    ASSERT_TRUE(p);
    // The name must come through unchanged, with its blanks and non-Latin letters, and without the
    // mark that the list displays.
    EXPECT_EQ(p->ExternalIdStr, fields[499].Name);
    EXPECT_EQ(p->Roadname, fields[499].Name);
    EXPECT_EQ(id->currentText().toStdString(), fields[499].Name + " (*)");
}

TEST_F(ImportPages, FolderButtonTakesTheChosenFolder) {
    TFrameImportSQL* page = DatabasePage(Mixed);
    ASSERT_NE(page, nullptr);
    const std::string start = Edit(page, "EditFolder")->text().toStdString();
    prompts_.Script.emplace_back(std::optional<std::string>(Path("chosen")));
    Press(page, "SpeedButtonFolder");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Kind, "SelectFolder");
    EXPECT_EQ(prompts_.Records[0].Title, "Select Output Folder");
    // The folder dialog opens at the folder now in the edit.
    EXPECT_EQ(prompts_.Records[0].Text, start);
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), Path("chosen"));
    // Cancel keeps it.
    Press(page, "SpeedButtonFolder");
    // The one scripted folder is used up, so the second prompt returns none, and the edit keeps
    // its text.
    EXPECT_EQ(Edit(page, "EditFolder")->text().toStdString(), Path("chosen"));
}

}  // namespace
