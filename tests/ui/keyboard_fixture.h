// The main window driven from the keyboard, on a workspace with a node of
// every kind that has a menu: the folder connection "shapes" (a line layer
// "roads.shp" and a point layer), the database connection "db" (tables "a",
// "b", "c"), the sample network "Sample" with the vehicle "Car" and the
// speed file "link.spd", and the network "Side roads"; both networks were
// imported from "roads.shp", so its menu offers them.
#pragma once

#include <QMenu>
#include <QMenuBar>

#include <string>

#include "fake_connection.h"
#include "main_form_fixture.h"

namespace kelvane_test {

class KeyboardTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        TestDbConnection::Register();
    }
    // A menu a failed test left open goes before the window.
    void TearDown() override {
        for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
        MainFormTest::TearDown();
    }

    // The workspace's files, once per test.
    void MakeWorkspace() {
        const std::string data = Path("data");
        fs::create_directories(data);
        WriteShp(data + "/roads.shp", false);
        WriteShp(data + "/stops.shp", true);
        const std::string fromRoads = "[Info]\r\nConnection=1\r\nTable=roads.shp\r\n";
        const std::string sample = ImportSample(dir_.string()).Folder;
        tarnex::testfiles::WriteFileText(sample + "/Kelvane2_Network.ini",
                                         "[Settings]\r\nName=Sample\r\n" + fromRoads +
                                             "[Vehicle001]\r\nName=Car\r\nSpeedfile=link.spd\r\n");
        tarnex::testfiles::WriteFileText(sample + "/link.spd", "[SETUP]\r\n");
        const std::string side = Path("side");
        fs::create_directories(side);
        tarnex::testfiles::WriteFileText(side + "/Kelvane2_Network.ini", "[Settings]\r\nName=Side roads\r\n" + fromRoads);
        WriteIni(FolderSection(1, "shapes", data) + "[connection002]\r\nprovider=testdb\r\nconnectionname=db\r\n" +
                 "[network001]\r\npath=" + sample + "\r\n[network002]\r\npath=" + side + "\r\n");
    }
    // The window on that workspace, active, with the focus in the tree (a
    // shortcut goes to the active window; the offscreen platform makes a
    // window active only when asked).
    void StartFocused() {
        Start();
        FocusTree();
    }
    void FocusTree() {
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        Tree().setFocus();
    }
    // A key on the tree, as the user presses it there.
    void Press(Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
        QTest::keyClick(&Tree(), AKey, AModifiers);
        QApplication::processEvents();
    }
    QMenuBar& MenuBar() const { return *form_->menuBar(); }
};

}  // namespace kelvane_test
