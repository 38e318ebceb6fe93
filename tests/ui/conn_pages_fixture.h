// The main window with a folder connection of a few GIS files, and a way to
// drive the modal dialogs the window runs (the step runs once the dialog
// shows; a dialog the step leaves open is cancelled, and one of another kind
// is closed by the window tests' guard, so no test hangs).
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "main_form_fixture.h"

namespace kelvane_test {

template <class T>
void OnModal(std::function<void(T&)> AStep) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    // Until the step is done, a T is this step's, not an unexpected dialog.
    const int claim = TDialogClaims::Add([](QWidget& w) { return dynamic_cast<T*>(&w) != nullptr; }, timer);
    QObject::connect(timer, &QTimer::timeout, [timer, AStep, tries, claim] {
        auto* d = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!d) {
            if (++*tries < 1000) return;
            ADD_FAILURE() << "the dialog did not show";
        } else {
            AStep(*d);
            if (d->isVisible()) d->reject();
        }
        TDialogClaims::Remove(claim);
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

// A child of AOwner by object name; fails the test when missing.
template <class T>
T& ChildOf(QObject& AOwner, const char* AName) {
    T* c = AOwner.findChild<T*>(AName);
    if (!c) throw std::runtime_error(std::string("no control ") + AName);
    return *c;
}

// Chooses the item AText of a drop-down list with the keyboard, as a user does.
inline void ChooseItem(QComboBox& ACombo, const QString& AText) {
    const int target = ACombo.findText(AText);
    ASSERT_GE(target, 0) << AText.toStdString();
    while (ACombo.currentIndex() != target) {
        const int before = ACombo.currentIndex();
        QTest::keyClick(&ACombo, before < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(ACombo.currentIndex(), before);
    }
}

// Replaces an edit's text by typing it (short texts) or pasting it.
inline void TypeInto(QLineEdit& AEdit, const QString& AText) {
    AEdit.setFocus();
    AEdit.selectAll();
    QTest::keyClick(&AEdit, Qt::Key_Delete);
    if (AText.size() <= 64 && !AText.contains('\n')) QTest::keyClicks(&AEdit, AText);
    else AEdit.insert(AText);
}

inline void Press(QPushButton& AButton) { QTest::mouseClick(&AButton, Qt::LeftButton); }

class ConnPagesTest : public MainFormTest {
protected:
    // A shapefile of two lines (or points) of the given geometry type.
    static void WriteLayer(const std::string& APath, const char* ADriver, OGRwkbGeometryType AType,
                           const char* AWkt) {
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName(ADriver), APath.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr) << APath;
        OGRLayerH l = GDALDatasetCreateLayer(ds, fs::path(APath).stem().c_str(), nullptr, AType, nullptr);
        OGRFieldDefnH name = OGR_Fld_Create("NAME", OFTString);
        OGR_Fld_SetWidth(name, 40);
        OGR_L_CreateField(l, name, 1);
        OGR_Fld_Destroy(name);
        for (int i = 0; i < 2; ++i) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
            OGR_F_SetFieldString(f, 0, "road");
            char* p = const_cast<char*>(AWkt);
            OGRGeometryH g = nullptr;
            OGR_G_CreateFromWkt(&p, nullptr, &g);
            OGR_F_SetGeometryDirectly(f, g);
            const OGRErr written = OGR_L_CreateFeature(l, f);
            OGR_F_Destroy(f);
            EXPECT_EQ(written, OGRERR_NONE) << APath;
        }
        GDALClose(ds);
    }
    std::string Data() const { return (dir_ / "data").string(); }
    // "data" with lines.shp (2D), linesz.shp, linesm.shp, stops.shp and
    // lines.tab, in the folder connection "files".
    void StartWithFiles() {
        fs::create_directories(Data());
        WriteLayer(Data() + "/lines.shp", "ESRI Shapefile", wkbLineString, "LINESTRING (0 0,1 1)");
        WriteLayer(Data() + "/linesz.shp", "ESRI Shapefile", wkbLineString25D, "LINESTRING Z (0 0 1,1 1 2)");
        WriteLayer(Data() + "/linesm.shp", "ESRI Shapefile", wkbLineStringM, "LINESTRING M (0 0 1,1 1 2)");
        WriteLayer(Data() + "/stops.shp", "ESRI Shapefile", wkbPoint, "POINT (0 0)");
        WriteLayer(Data() + "/lines.tab", "MapInfo File", wkbLineString, "LINESTRING (0 0,1 1)");
        WriteIni(FolderSection(1, "files", Data()));
        Start();
    }
    // After a failed open of the connection AName: it stays closed, drawn
    // plain, without tables, and ASaid was said once in an error box and is
    // kept as its last error.
    void ExpectOpenFailed(const QString& AName, const std::string& ASaid) {
        auto* node = NodeAs<TConnectionNode>(AName);
        ASSERT_NE(node, nullptr) << Dump();
        EXPECT_FALSE(node->Connection()->Active());
        EXPECT_EQ(node->childCount(), 0);
        EXPECT_FALSE(node->data(0, Qt::FontRole).value<QFont>().bold());
        ASSERT_EQ(prompts_.Records.size(), 1u);
        EXPECT_EQ(prompts_.Records[0].Text, ASaid);
        EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
        EXPECT_EQ(node->Connection()->LastError(), ASaid);
    }
};

}  // namespace kelvane_test
