// The calculation pages on the sample workspace: the main window with the
// sample connections and the network "Sample Town" open (its vehicle
// "Vehicle 1" active), extra point tables in the sample SHP folder, and
// helpers that drive a page as a hand does.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

#include "Kelvane.Database.h"
#include "Kelvane.Frame.Calc.h"
#include "Kelvane.Network.h"
#include "Kelvane.SampleData.h"
#include "Kelvane.SampleWorkspace.h"
#include "app/test_job_fixtures.h"
#include "main_form_fixture.h"
#include "foundation/tarnex_format.h"
#include "support/dbf_test_util.h"
#include "support/gis_sample_layer.h"

namespace kelvane_test {

class CalcPagesTest : public MainFormTest {
public:
    void SetUp() override {
        MainFormTest::SetUp();
        if (IsSkipped()) return;
        MakeSampleWorkspace(GetClient(), std::string(KELVANE_SOURCE_DIR) + "/data");
        ShutdownShared();
        AddTables();
        StartOnSample();
    }

    // Tables of the test beside the sample's, before the window lists them.
    virtual void AddTables() {}

    // The window with the sample network open.
    void StartOnSample() {
        Start();
        ASSERT_NE(Node("Sample Town"), nullptr) << Dump();
        DoubleClick(Node("Sample Town"));
        QApplication::processEvents();
        ASSERT_TRUE(Net().Active());
    }

    static std::string ShpFolder() { return SampleDataFolder(TSampleFormat::sfSHP); }
    static std::string SampleTable() { return std::string(SampleShpConnectionName) + ":points.shp"; }
    static std::string TableEntry(const std::string& AFile) { return std::string(SampleShpConnectionName) + ":" + AFile; }

    // A point table in the sample SHP folder with the network's projection:
    // field ID, APoints points spread over the sample town.
    static void WritePoints(const std::string& AFile, int APoints, const std::string& APrefix = "P") {
        std::vector<TPointRow> rows;
        for (int i = 0; i < APoints; ++i)
            rows.push_back({APrefix + std::to_string(i + 1),
                            tarnex::TFloatPoint{5.002 + 0.04 * ((i * 37) % 101) / 101.0, 50.002 + 0.016 * ((i * 53) % 97) / 97.0}});
        WriteRows(AFile, rows);
    }
    // AEncoding: as WritePointShp.
    static void WriteRows(const std::string& AFile, const std::vector<TPointRow>& ARows,
                          const char* AEncoding = nullptr) {
        const std::string shp = ShpFolder() + "/" + AFile;
        WritePointShp(shp, ARows, false, AEncoding);
        // The sample's own projection text, so that the network and the table agree.
        fs::copy_file(ShpFolder() + "/points.prj", fs::path(shp).replace_extension(".prj"),
                      fs::copy_options::overwrite_existing);
    }

    // APoints points as WritePoints writes them, with a .dbf of one numeric
    // ID column (1, 2, ...) cut inside record ACutIn, as a copy stopped
    // half-way leaves it: the records from ACutIn on read the ID 0. Returns
    // what the refusal of its ID field says.
    static std::string WriteCutPoints(const std::string& AFile, int APoints, int ACutIn) {
        WritePoints(AFile, APoints);
        std::vector<std::string> records;
        for (int i = 1; i <= APoints; ++i) records.push_back(tarnex::dbftest::R(std::to_string(i), 10));
        std::vector<uint8_t> bytes = tarnex::dbftest::MakeDbf({{"ID", 'N', 10}}, records);
        // A header of 65 bytes, records of 11.
        const size_t size = 65 + 11 * static_cast<size_t>(ACutIn - 1) + 4;
        bytes.resize(size);
        const std::string dbf = (fs::path(ShpFolder()) / AFile).replace_extension(".dbf").string();
        tarnex::dbftest::WriteBytes(dbf, bytes);
        return tarnex::Format(
            "Field ID is not unique. Please choose another\nRecords %d and %d both hold \"0\"\nTable file %s is "
            "damaged: %d records of 11 bytes from offset 65 need more than the file's %d bytes; it has %d records "
            "for the %d shapes of %s; the records it does not hold read as empty",
            {ACutIn, ACutIn + 1, dbf, APoints, static_cast<int64_t>(size), ACutIn - 1, APoints, AFile});
    }

    TKelvaneNetwork& Net() const { return *GetClient().Database().Networks().Locate(SampleNetworkFolder()); }
    TKelvaneVehicle& Vehicle() const { return *Net().Vehicles().front(); }

    template <class W = QWidget>
    W* Control(const char* AName) const {
        W* w = Controller().CurrentFrame() ? Controller().CurrentFrame()->findChild<W*>(AName) : nullptr;
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    // The caption of a group box, button or label.
    static std::string Caption(QWidget* AControl) {
        if (auto* g = qobject_cast<QGroupBox*>(AControl)) return g->title().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(AControl)) return b->text().toStdString();
        if (auto* l = qobject_cast<QLabel*>(AControl)) return l->text().toStdString();
        return {};
    }
    // Each control named in ATexts shows its text.
    void ExpectCaptions(const std::vector<std::pair<const char*, const char*>>& ATexts) const {
        for (const auto& [name, text] : ATexts)
            if (QWidget* w = Control(name)) { EXPECT_EQ(Caption(w), text) << name; }
    }
    // Picks AText in a drop-down list as a user does.
    void Choose(const char* ABox, const std::string& AText) {
        QComboBox* b = Control<QComboBox>(ABox);
        ASSERT_NE(b, nullptr);
        const int i = b->findText(QString::fromStdString(AText));
        ASSERT_GE(i, 0) << AText << " in " << ABox;
        b->setCurrentIndex(i);
        emit b->activated(i);
    }
    void ClickOn(const char* AName) {
        QAbstractButton* b = Control<QAbstractButton>(AName);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << AName;
        // Check boxes and radio buttons take clicks on their mark and text only.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(std::min(8, b->width() / 2), b->height() / 2));
        QApplication::processEvents();
    }
    std::vector<std::string> Items(const char* ABox) const {
        std::vector<std::string> v;
        if (auto* b = Control<QComboBox>(ABox))
            for (int i = 0; i < b->count(); ++i) v.push_back(b->itemText(i).toStdString());
        return v;
    }
    // The texts of the message boxes shown so far.
    std::vector<std::string> Messages() const {
        std::vector<std::string> v;
        for (const TPromptRecord& r : prompts_.Records)
            if (r.Kind == "MessageBox") v.push_back(r.Text);
        return v;
    }
    std::string LastMessage() const {
        const auto m = Messages();
        return m.empty() ? std::string() : m.back();
    }
    TMsgDlgType LastIcon() const { return prompts_.Records.empty() ? TMsgDlgType::mtInformation : prompts_.Records.back().Icon; }

    // The files of a folder whose names begin with APrefix.
    static std::vector<std::string> FilesStartingWith(const std::string& AFolder, const std::string& APrefix) {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(AFolder))
            if (e.path().filename().string().rfind(APrefix, 0) == 0) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace kelvane_test
