// The connection tree from the keyboard: the menu key and Shift+F10 open
// the current node's menu beside it, an item of that menu is chosen by its
// letter, and Enter does what a double-click does.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "keyboard_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// The menu is the one a right click gives, with the same items enabled,
// and it opens at the node (below it, or above when there is no room
// below), whatever the mouse does; the root, which has no menu, gets none.
TEST_F(KeyboardTest, TheMenuKeyAndShiftF10OpenTheCurrentNodesMenuBesideIt) {
    MakeWorkspace();
    StartFocused();
    for (const char* opened : {"shapes", "db", "Sample"}) DoubleClick(Node(opened));
    ASSERT_NE(Node("link.spd"), nullptr) << Dump();
    const char* const nodes[] = {"Database Connections", "db", "a", "Folder Connections", "shapes", "roads.shp",
                                 "Networks", "Sample", "Vehicles", "Car", "Road Speed", "link.spd", "Side roads"};
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Menu, Qt::NoModifier},
                                                              {Qt::Key_F10, Qt::ShiftModifier}};
    QMenu* menu = Controller().PopupMenu();
    for (const char* node : nodes) {
        for (const auto& [key, modifiers] : keys) {
            SCOPED_TRACE(std::string(node) + (key == Qt::Key_Menu ? " menu key" : " Shift+F10"));
            QTreeWidgetItem* n = Node(node);
            ASSERT_NE(n, nullptr);
            Click(n);
            ASSERT_TRUE(RightClick(n));
            const std::vector<std::string> byMouse = MenuItems();
            Press(key, modifiers);
            ASSERT_TRUE(menu->isVisible());
            EXPECT_EQ(QApplication::activePopupWidget(), menu);
            const QRect item = Tree().visualItemRect(n);
            const QRect row(Tree().viewport()->mapToGlobal(item.topLeft()), item.size());
            const QRect at = menu->geometry();
            EXPECT_TRUE(at.left() >= row.left() && at.left() <= row.right()) << at.left() << " " << row.left();
            const bool below = at.top() >= row.top() && at.top() <= row.bottom() + 1;
            const bool above = at.bottom() >= row.top() - 1 && at.bottom() <= row.bottom();
            EXPECT_TRUE(below || above) << at.top() << ".." << at.bottom() << " " << row.top() << ".." << row.bottom();
            EXPECT_EQ(MenuItems(), byMouse);
        }
    }
    Click(Node("Catalog"));
    Press(Qt::Key_Menu);
    EXPECT_FALSE(menu->isVisible());
}

// Everything the node's menu offers is reached without the mouse: a closed
// connection opens by its menu's "O".
TEST_F(KeyboardTest, AnItemOfTheKeyboardsMenuIsChosenByItsLetter) {
    MakeWorkspace();
    StartFocused();
    Controller().SelectNode(NodeAs<TInfoNode>("shapes"));
    Press(Qt::Key_Menu);
    QMenu* menu = Controller().PopupMenu();
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_O);
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(NodeAs<TConnectionNode>("shapes")->Connection()->Active());
    EXPECT_NE(Node("roads.shp"), nullptr) << Dump();
}

// Return and the keypad's Enter leave the tree as a double-click leaves it,
// pressed once and again: a connection and a network open unfolded, a node
// without an action of its own folds and unfolds.
TEST_F(KeyboardTest, EnterOnANodeDoesWhatADoubleClickDoes) {
    MakeWorkspace();
    enum THow { hDoubleClick, hReturn, hEnter };
    // The whole tree before, after the first and after the second.
    const auto run = [this](THow AHow, const QString& ANode) {
        Start();
        FocusTree();
        std::vector<std::string> trees{Folding(Tree().topLevelItem(0))};
        for (int i = 0; i < 2; ++i) {
            QTreeWidgetItem* n = Node(ANode);
            if (!n) break;
            if (AHow == hDoubleClick) {
                DoubleClick(n);
            } else {
                Controller().SelectNode(static_cast<TInfoNode*>(n));
                Press(AHow == hReturn ? Qt::Key_Return : Qt::Key_Enter,
                      AHow == hReturn ? Qt::NoModifier : Qt::KeypadModifier);
            }
            trees.push_back(Folding(Tree().topLevelItem(0)));
        }
        Stop();
        return trees;
    };
    for (const char* node : {"shapes", "Sample", "Folder Connections"}) {
        SCOPED_TRACE(node);
        const std::vector<std::string> clicked = run(hDoubleClick, node);
        ASSERT_EQ(clicked.size(), 3u);
        EXPECT_NE(clicked[1], clicked[0]);
        EXPECT_EQ(run(hReturn, node), clicked);
        EXPECT_EQ(run(hEnter, node), clicked);
    }
}

}  // namespace
