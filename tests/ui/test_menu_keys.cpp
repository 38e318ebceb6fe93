// The menus from the keyboard: every title and item has a letter of its own
// in its menu, F10 opens the first menu, Alt with a title's letter opens
// that menu and an item's letter runs it.
#include <gtest/gtest.h>

#include <QKeySequence>

#include <QLineEdit>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Kelvane.Frame.Isochrone.h"
#include "Kelvane.Mnemonics.h"
#include "keyboard_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

QKeySequence Letter(const QAction* AItem) { return QKeySequence::mnemonic(AItem->text()); }

// Each item (and each item of its sub-menus) is marked, by a letter no
// other item of the same menu has.
void ExpectOwnLetters(const QString& AMenu, const QList<QAction*>& AItems) {
    std::map<int, QString> taken;
    for (const QAction* a : AItems) {
        if (a->isSeparator()) continue;
        const std::string where = AMenu.toStdString() + ": " + a->text().toStdString();
        const QKeySequence letter = Letter(a);
        EXPECT_FALSE(letter.isEmpty()) << where;
        if (!letter.isEmpty()) {
            const auto [at, fresh] = taken.emplace(letter[0].toCombined(), a->text());
            EXPECT_TRUE(fresh) << where << " has the letter of " << at->second.toStdString();
        }
        if (a->menu()) ExpectOwnLetters(AMenu + " > " + PlainCaption(a->text()), a->menu()->actions());
    }
}

TEST(MnemonicCaptions, EachNameGetsItsFirstLetterNoNameBeforeTook) {
    const struct {
        QStringList Names;
        QStringList Captions;
    } cases[] = {
        {{"Sample", "Side roads", "sea"}, {"&Sample", "S&ide roads", "s&ea"}},
        {{"R&D roads"}, {"&R&&D roads"}},
        {{"&x"}, {"&&&x"}},
        {{"ab", "ba", "a b", "2"}, {"&ab", "&ba", "a b", "&2"}},
        {{"", "--"}, {"", "--"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MnemonicCaptions(c.Names), c.Captions) << c.Names.join("|").toStdString();
        for (qsizetype i = 0; i < c.Names.size(); ++i) EXPECT_EQ(PlainCaption(c.Captions[i]), c.Names[i]);
    }
}

// The menu bar with its menus, and the menu of every kind of node (a table
// offering the networks imported from it, a database table, closed and open
// connections and networks, vehicles and speed files).
TEST_F(KeyboardTest, EveryMenuTitleAndItemHasALetterOfItsOwn) {
    MakeWorkspace();
    Start();
    ExpectOwnLetters("menu bar", MenuBar().actions());
    for (const char* opened : {"shapes", "db", "Sample"}) DoubleClick(Node(opened));
    ASSERT_NE(Node("link.spd"), nullptr) << Dump();
    for (const char* node : {"Database Connections", "db", "a", "Folder Connections", "shapes", "roads.shp", "Networks",
                             "Sample", "Side roads", "Vehicles", "Car", "Road Speed", "link.spd"}) {
        ASSERT_NE(Node(node), nullptr) << node;
        Click(Node(node));
        const QList<QAction*> items = Controller().PopupMenu()->actions();
        EXPECT_FALSE(items.isEmpty()) << node;
        ExpectOwnLetters(node, items);
    }
    Click(Node("roads.shp"));
    const QAction* from = MenuItem("Import with params from");
    ASSERT_TRUE(from && from->menu());
    EXPECT_EQ(from->menu()->actions().size(), 2);
}

// As on the desktops: F10 opens the first menu, with the focus anywhere in
// the window.
TEST_F(KeyboardTest, F10OpensTheFirstMenu) {
    StartFocused();
    auto* file = form_->findChild<QMenu*>("File1");
    ASSERT_NE(file, nullptr);
    Press(Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), file);
    EXPECT_EQ(MenuBar().activeAction(), file->menuAction());
    QTest::keyClick(file, Qt::Key_Escape);
    EXPECT_FALSE(file->isVisible());
}

// However the menus are opened and left with Escape (F10 or Alt with a
// title's letter, one menu after another, a sub-menu), the keyboard is back
// where it was once the menu bar is left: on the tree, whose arrows move
// through its nodes, or on a page's edit, which takes the letters typed.
TEST_F(KeyboardTest, TheKeyboardComesBackWhereItWasAfterTheMenusAreLeftWithEscape) {
    using TKey = std::pair<Qt::Key, Qt::KeyboardModifiers>;
    const TKey f10{Qt::Key_F10, Qt::NoModifier}, escape{Qt::Key_Escape, Qt::NoModifier};
    const TKey altF{Qt::Key_F, Qt::AltModifier}, altO{Qt::Key_O, Qt::AltModifier}, altH{Qt::Key_H, Qt::AltModifier};
    const TKey right{Qt::Key_Right, Qt::NoModifier}, alt{Qt::Key_Alt, Qt::NoModifier};
    const struct {
        const char* Name;
        std::vector<TKey> Keys;
    } cases[] = {
        {"F10, Escape, Escape", {f10, escape, escape}},
        {"F10, Escape, Alt+O, Escape, Escape", {f10, escape, altO, escape, escape}},
        {"Alt+F, Escape, Alt+O, Escape, Escape", {altF, escape, altO, escape, escape}},
        {"Alt+F, Escape, Alt+O, Escape, Alt+H, Escape, Escape", {altF, escape, altO, escape, altH, escape, escape}},
        {"F10, Escape, F10, Escape, Escape", {f10, escape, f10, escape, escape}},
        {"Alt+O, a sub-menu, Escape three times", {altO, right, escape, escape, escape}},
        {"F10, Escape, Alt+O, Escape, Alt", {f10, escape, altO, escape, alt}},
    };
    MakeWorkspace();
    StartFocused();
    Click(Node("Sample"));
    auto* name = Controller().CurrentFrame()->findChild<QLineEdit*>("EditNetworkName");
    ASSERT_NE(name, nullptr);
    for (const auto& c : cases) {
        for (QWidget* start : {static_cast<QWidget*>(&Tree()), static_cast<QWidget*>(name)}) {
            SCOPED_TRACE(std::string(c.Name) + (start == name ? ", from the page" : ", from the tree"));
            Click(Node("Sample"));
            start->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), start);
            for (const auto& [key, modifiers] : c.Keys) {
                QApplication::processEvents();
                // Where the keyboard is: an open menu, else the focus.
                QWidget* at = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                : QApplication::focusWidget();
                ASSERT_NE(at, nullptr);
                QTest::keyClick(at, key, modifiers);
            }
            // The next key at once, before anything else is handled, as a
            // person typing fast sends it, goes where the keyboard was.
            const QModelIndex below = Tree().indexBelow(Tree().currentIndex());
            ASSERT_TRUE(below.isValid());
            name->selectAll();
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), start == &Tree() ? Qt::Key_Down : Qt::Key_T);
            QApplication::processEvents();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            EXPECT_EQ(MenuBar().activeAction(), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), start);
            if (start == &Tree()) EXPECT_EQ(Tree().currentIndex(), below);
            else EXPECT_EQ(name->text(), "t");
        }
    }
}

// Alt with a title's letter opens that menu; in Calculations the letter of
// "Isochrones" shows the isochrone page of the open network.
TEST_F(KeyboardTest, AltWithATitlesLetterOpensItsMenuAndAnItemRunsByItsLetter) {
    MakeWorkspace();
    Start();
    DoubleClick(Node("Sample"));
    ASSERT_TRUE(NodeAs<TNetworkNode>("Sample")->Network()->Active()) << LogTextOrEmpty();
    for (QAction* title : MenuBar().actions()) {
        if (!title->isVisible()) continue;
        SCOPED_TRACE(title->text().toStdString());
        FocusTree();
        ASSERT_FALSE(Letter(title).isEmpty());
        Press(Letter(title)[0].key(), Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), title->menu());
        title->menu()->close();
    }
    FocusTree();
    auto* calculations = form_->findChild<QMenu*>("Calculations1");
    ASSERT_NE(calculations, nullptr);
    Press(Letter(calculations->menuAction())[0].key(), Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), calculations);
    QTest::keyClick(calculations, Letter(form_->findChild<QAction*>("ActionIsochrone"))[0].key());
    QApplication::processEvents();
    EXPECT_FALSE(calculations->isVisible());
    EXPECT_NE(dynamic_cast<TFrameIsochrone*>(Controller().CurrentFrame()), nullptr);
}

}  // namespace
