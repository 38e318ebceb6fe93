// The main window on a private workspace: $XDG_DATA_HOME, $HOME (and so the
// documents folder) and $XDG_CONFIG_HOME point into a temporary folder, the
// user is scripted (RecordingPrompts), long work runs behind the real Qt
// progress host, and the shared objects are shut down after each test, as
// are the connection kinds the test added. A dialog no step waits for is
// closed and fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gdal.h>
#include <ogr_api.h>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Log.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Mnemonics.h"
#include "Kelvane.ProgressHost.Qt.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"
#include "app/network_fixtures.h"
#include "app/recording_prompts.h"
#include "connection_kinds_scope.h"
#include "gis/tarnex_init.h"
#include "support/test_files.h"
#include "unexpected_dialog_guard.h"

namespace kelvane_test {

namespace fs = std::filesystem;
using namespace kelvane;

// The subtree of a node, one line per node indented by level: its text,
// "B" when bold, and "+" or "-" for an unfolded or folded node with children.
inline std::string Folding(const QTreeWidgetItem* AItem, int ADepth = 0) {
    std::string s = std::string(static_cast<size_t>(ADepth), ' ') + AItem->text(0).toStdString();
    if (AItem->data(0, Qt::FontRole).value<QFont>().bold()) s += " B";
    if (AItem->childCount() > 0) s += AItem->isExpanded() ? " +" : " -";
    s += "\n";
    for (int i = 0; i < AItem->childCount(); ++i) s += Folding(AItem->child(i), ADepth + 1);
    return s;
}

class MainFormTest : public tarnex::testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* v : {"XDG_DATA_HOME", "HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(v);
            saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        fs::create_directories(dir_ / "xdg");
        fs::create_directories(dir_ / "home" / "Documents");
        fs::create_directories(dir_ / "config");
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        SetCommandLineArgs({});
        tarnex::Initialize();
        SetProgressHost(&host_);
    }
    void TearDown() override {
        TDialogClaims::EndTest();
        form_.reset();
        SetProgressHost(nullptr);
        ShutdownShared();
        QApplication::processEvents();
        for (const auto& [k, v] : saved_) {
            if (v) ::setenv(k.c_str(), v->c_str(), 1);
            else ::unsetenv(k.c_str());
        }
        TempDirTest::TearDown();
    }

    std::string AppFolder() const { return (dir_ / "xdg" / "Kelvane 2").string(); }
    std::string IniPath() const { return AppFolder() + "/Kelvane2.ini"; }
    void WriteIni(const std::string& AText) {
        fs::create_directories(AppFolder());
        tarnex::testfiles::WriteFileText(IniPath(), AText);
    }
    std::string LogTextOrEmpty() const {
        const std::string f = AppFolder() + "/Kelvane2.log";
        return fs::exists(f) ? tarnex::testfiles::ReadFileText(f) : std::string();
    }
    std::string IniText() const { return tarnex::testfiles::ReadFileText(IniPath()); }
    static std::string FolderSection(int ANumber, const std::string& AName, const std::string& APath) {
        char section[32];
        std::snprintf(section, sizeof section, "connection%.3d", ANumber);
        return "[" + std::string(section) + "]\r\nprovider=folder\r\nconnectionname=" + AName + "\r\npath=" + APath +
               "\r\n";
    }
    // A network folder's own settings file naming the network.
    static void NameNetwork(const std::string& AFolder, const std::string& AName) {
        fs::create_directories(AFolder);
        tarnex::testfiles::WriteFileText(AFolder + "/Kelvane2_Network.ini", "[Settings]\r\nName=" + AName + "\r\n");
    }

    // The project's sample network in the workspace as "Sample", the window
    // started on it.
    TFormMain& StartWithSampleNetwork() {
        const std::string folder = ImportSample(dir_.string()).Folder;
        NameNetwork(folder, "Sample");
        WriteIni("[network001]\r\npath=" + folder + "\r\n");
        return Start();
    }
    TFormMain& Start() {
        form_ = std::make_unique<TFormMain>();
        form_->show();
        QApplication::processEvents();
        return *form_;
    }
    // The window closes and is freed, and the shared objects write their files.
    void Stop() {
        form_.reset();
        ShutdownShared();
    }
    QTreeWidget& Tree() const { return *form_->TreeView(); }
    TTreeNodeController& Controller() const { return form_->Controller(); }

    // One line per node, indented by level: text, "B" when bold, picture.
    std::string Dump() const {
        std::string s;
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
            s += std::string(static_cast<size_t>(depth), ' ') + (*it)->text(0).toStdString();
            if ((*it)->data(0, Qt::FontRole).value<QFont>().bold()) s += " B";
            s += " " + std::to_string((*it)->data(0, ImageIndexRole).toInt()) + "\n";
        }
        return s;
    }
    QTreeWidgetItem* Node(const QString& AText) const {
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
            if ((*it)->text(0) == AText) return *it;
        return nullptr;
    }
    template <class T>
    T* NodeAs(const QString& AText) const {
        return dynamic_cast<T*>(Node(AText));
    }
    QPoint Center(QTreeWidgetItem* AItem) const { return Tree().visualItemRect(AItem).center(); }
    void Click(QTreeWidgetItem* AItem) {
        Tree().scrollToItem(AItem);
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, Center(AItem));
    }
    // As a hand does it: a click, then the second press.
    void DoubleClick(QTreeWidgetItem* AItem) {
        Click(AItem);
        QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, Center(AItem));
    }
    // A right click's menu request on the item; true when the menu opened.
    bool RightClick(QTreeWidgetItem* AItem) {
        Tree().scrollToItem(AItem);
        const QPoint p = Center(AItem);
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, Tree().viewport()->mapToGlobal(p));
        QApplication::sendEvent(Tree().viewport(), &e);
        const bool shown = Controller().PopupMenu()->isVisible();
        return shown;
    }
    // The open menu's items as "caption" (as read, without the mark of its
    // letter) or "caption (disabled)"; "-" for a separator, "*" after the
    // default item. Closes the menu.
    std::vector<std::string> MenuItems() {
        std::vector<std::string> items;
        QMenu* m = Controller().PopupMenu();
        for (QAction* a : m->actions()) {
            std::string s = a->isSeparator() ? "-" : PlainCaption(a->text()).toStdString();
            if (a == m->defaultAction()) s += "*";
            if (!a->isSeparator() && !a->isEnabled()) s += " (disabled)";
            items.push_back(s);
        }
        m->hide();
        return items;
    }
    // The item of the node's menu whose caption reads ACaption.
    QAction* MenuItem(const QString& ACaption) const {
        for (QAction* a : Controller().PopupMenu()->actions())
            if (PlainCaption(a->text()) == ACaption) return a;
        return nullptr;
    }
    // Chooses AItem of ANode's menu as a hand does: a click, the right
    // click, the item (which must be there and enabled).
    void ChooseFromMenu(const QString& ANode, const QString& AItem) {
        ASSERT_NE(Node(ANode), nullptr) << ANode.toStdString();
        Click(Node(ANode));
        ASSERT_TRUE(RightClick(Node(ANode))) << ANode.toStdString();
        QAction* a = MenuItem(AItem);
        ASSERT_NE(a, nullptr) << AItem.toStdString();
        ASSERT_TRUE(a->isEnabled()) << AItem.toStdString();
        Controller().PopupMenu()->hide();
        a->trigger();
    }
    template <class T = QAction>
    T* Child(const char* AName) const {
        return form_->findChild<T*>(AName);
    }

    // A shapefile of 2 lines (or points) with a text and an integer field.
    static void WriteShp(const std::string& APath, bool APoints) {
        GDALAllRegister();
        GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
        GDALDatasetH ds = GDALCreate(drv, APath.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr);
        OGRLayerH l = GDALDatasetCreateLayer(ds, fs::path(APath).stem().c_str(), nullptr,
                                             APoints ? wkbPoint : wkbLineString, nullptr);
        OGRFieldDefnH name = OGR_Fld_Create("NAME", OFTString);
        OGR_L_CreateField(l, name, 1);
        OGR_Fld_Destroy(name);
        OGRFieldDefnH speed = OGR_Fld_Create("SPEED", OFTInteger);
        OGR_L_CreateField(l, speed, 1);
        OGR_Fld_Destroy(speed);
        for (int i = 0; i < 2; ++i) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
            OGR_F_SetFieldString(f, 0, "road");
            OGR_F_SetFieldInteger(f, 1, 30 + i);
            char wkt[64];
            std::snprintf(wkt, sizeof wkt, APoints ? "POINT (%d 0)" : "LINESTRING (%d 0, %d 1)", i, i);
            char* p = wkt;
            OGRGeometryH g = nullptr;
            OGR_G_CreateFromWkt(&p, nullptr, &g);
            OGR_F_SetGeometryDirectly(f, g);
            const OGRErr written = OGR_L_CreateFeature(l, f);
            OGR_F_Destroy(f);
            EXPECT_EQ(written, OGRERR_NONE) << APath;
        }
        GDALClose(ds);
    }

    TConnectionKindsScope kinds_;
    TUnexpectedDialogGuard dialogGuard_;
    TQtProgressHost host_;
    RecordingPrompts prompts_;
    std::unique_ptr<TFormMain> form_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kelvane_test
