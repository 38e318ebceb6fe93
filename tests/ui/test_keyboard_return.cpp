// After every kind of box and dialog of the program has closed, the main
// window has the keyboard again: it is the active window, the focus is
// where it was, and F10 and Alt with a menu's letter open the menus at once.
// The boxes are the program's own (the Qt prompts, owned by the window),
// answered from the keyboard. The offscreen platform, like X without a
// window manager, makes a box active when it shows and leaves no window
// active when it goes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <functional>
#include <string>

#include "Kelvane.About.h"
#include "Kelvane.Dialogs.ConnectionTypes.h"
#include "Kelvane.Dialogs.FolderConnection.h"
#include "Kelvane.Dialogs.RoadClassification.h"
#include "Kelvane.Frame.ExportNetwork.h"
#include "Kelvane.Frame.ImportCommon.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.Qt.h"
#include "conn_pages_fixture.h"
#include "keyboard_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

class KeyboardReturnTest : public KeyboardTest {
protected:
    void TearDown() override {
        SetPrompts(&prompts_);
        KeyboardTest::TearDown();
    }
    // The window on the keyboard workspace, active with the focus in the
    // tree, asking through the real boxes.
    void StartWithBoxes() {
        MakeWorkspace();
        StartFocused();
        qt_.SetOwner(form_.get());
        SetPrompts(&qt_);
        host_.SetOwner(form_.get());
    }

    // The window has the keyboard, with the focus on AFocus, and the menu
    // keys sent where the keyboard is open their menus at once.
    void ExpectKeyboardBack(QWidget* AFocus) {
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), form_.get());
        EXPECT_EQ(QApplication::focusWidget(), AFocus);
        ExpectMenuKey(Qt::Key_F10, Qt::NoModifier, "File1");
        ExpectMenuKey(Qt::Key_C, Qt::AltModifier, "Calculations1");
    }
    void ExpectMenuKey(Qt::Key AKey, Qt::KeyboardModifiers AModifiers, const char* AMenu) {
        SCOPED_TRACE(AMenu);
        auto* menu = form_->findChild<QMenu*>(AMenu);
        ASSERT_NE(menu, nullptr);
        QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!keyboard) {
            ADD_FAILURE() << "no window has the keyboard";
            return;
        }
        QTest::keyClick(keyboard, AKey, AModifiers);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), menu);
        // Escape closes the menu, and again leaves the menu bar.
        for (int i = 0; i < 2 && QApplication::activePopupWidget(); ++i)
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        if (MenuBar().activeAction()) QTest::keyClick(&MenuBar(), Qt::Key_Escape);
        QApplication::processEvents();
    }

    // Presses AKey on the widget that has the keyboard, as the user does.
    static void Key(Qt::Key AKey) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, AKey);
        QApplication::processEvents();
    }
    // The step that answers the next box of kind T with AKey.
    template <class T>
    static void AnswerWith(Qt::Key AKey) {
        OnModal<T>([AKey](T& ABox) { QTest::keyClick(&ABox, AKey); });
    }
    // The step that types AText into the next input box and presses Enter.
    static void TypeIntoInputBox(const QString& AText) {
        OnModal<QInputDialog>([AText](QInputDialog& ABox) {
            auto* edit = ABox.findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, AText);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }
    // Puts the focus on the page's control AName, as Tab does.
    QWidget* FocusOn(const char* AName) {
        auto* w = Controller().CurrentFrame()->findChild<QWidget*>(AName);
        if (w) w->setFocus(Qt::TabFocusReason);
        return w;
    }

    TQtPrompts qt_;
};

struct TBoxCase {
    const char* Name;
    // Brings the window where the box is asked for, as the user does.
    std::function<void()> Prepare;
    // Sets up the answers and asks for the box (or the run that shows it).
    std::function<void()> Show;
    // What must be true besides, once the box has gone.
    std::function<void()> Check;
};

TEST_F(KeyboardReturnTest, AfterEveryKindOfBoxTheWindowHasTheKeyboardAndItsMenuKeys) {
    StartWithBoxes();
    const std::string missing = Path("new/folder");
    std::string chosen;
    const std::vector<TBoxCase> cases = {
        {"the progress dialog of a network opened with Enter",
         [&] { Click(Node("Sample")); },
         [&] { Key(Qt::Key_Return); },
         [&] { EXPECT_TRUE(NodeAs<TNetworkNode>("Sample")->Network()->Active()) << LogTextOrEmpty(); }},
        {"the input box of a new vehicle's name",
         [&] { Click(Node("Vehicles")); },
         [&] {
             TypeIntoInputBox("Bus");
             ChooseFromMenu("Vehicles", PlainCaption(MenuAddVehicle));
         },
         [&] { EXPECT_NE(Node("Bus"), nullptr); }},
        {"the error box of a name that is taken",
         [&] { Click(Node("Vehicles")); },
         [&] {
             TypeIntoInputBox("Bus");
             AnswerWith<QMessageBox>(Qt::Key_Return);
             ChooseFromMenu("Vehicles", PlainCaption(MenuAddVehicle));
         },
         {}},
        {"the question of deleting a vehicle, answered No",
         [&] { Click(Node("Bus")); },
         [&] {
             AnswerWith<QMessageBox>(Qt::Key_Escape);
             Key(Qt::Key_Delete);
         },
         [&] { EXPECT_NE(Node("Bus"), nullptr); }},
        {"the question of creating a folder, answered No",
         {},
         [&] {
             AnswerWith<QMessageBox>(Qt::Key_Escape);
             std::string made;
             EXPECT_FALSE(EnsureOutputFolder(missing, made));
         },
         [&] { EXPECT_FALSE(fs::exists(missing)); }},
        {"the dialog of a new folder connection, cancelled",
         [&] { Click(Node("Folder Connections")); },
         [&] {
             AnswerWith<TDialogNewConnectionFolder>(Qt::Key_Escape);
             ChooseFromMenu("Folder Connections", PlainCaption(MenuNewConnection));
         },
         {}},
        {"the choice of a connection's kind, cancelled",
         {},
         [&] {
             AnswerWith<TConnectionSelectionDlg>(Qt::Key_Escape);
             EXPECT_EQ(form_->ChooseConnectionKind({"Oracle=oracle", "PostgreSQL=postgre"}), std::nullopt);
         },
         {}},
        {"the dialog of a new road class, cancelled",
         [&] {
             Click(Node("link.spd"));
             QApplication::processEvents();
             ASSERT_NE(FocusOn("ButtonRSAdd"), nullptr);
         },
         [&] {
             AnswerWith<TDialogRoadClassification>(Qt::Key_Escape);
             Key(Qt::Key_Space);
         },
         {}},
        {"the About box",
         {},
         [&] {
             AnswerWith<TAboutBox>(Qt::Key_Escape);
             Child("About1")->trigger();
         },
         {}},
        {"the file picker for saving",
         {},
         [&] {
             AnswerWith<QFileDialog>(Qt::Key_Escape);
             EXPECT_FALSE(SelectSaveFile(chosen, "Save", Path("")));
         },
         {}},
        {"the file picker for opening",
         {},
         [&] {
             AnswerWith<QFileDialog>(Qt::Key_Escape);
             EXPECT_FALSE(SelectOpenFile(chosen, "Open", "All|*.*", Path("")));
         },
         {}},
        {"the folder picker of the export page",
         [&] {
             Child("ActionNetworkExport")->trigger();
             QApplication::processEvents();
             ASSERT_NE(dynamic_cast<TFrameExportNetwork*>(Controller().CurrentFrame()), nullptr);
             ASSERT_NE(FocusOn("SpeedButtonFolder"), nullptr);
         },
         [&] {
             AnswerWith<QFileDialog>(Qt::Key_Escape);
             Key(Qt::Key_Space);
         },
         {}},
        {"the progress dialog and the result box of a run",
         [&] {
             auto* nodes = Controller().CurrentFrame()->findChild<QCheckBox*>("cbExportNodes");
             ASSERT_NE(nodes, nullptr);
             nodes->setChecked(true);
             ASSERT_NE(FocusOn("ButtonExecute"), nullptr);
         },
         [&] {
             AnswerWith<QMessageBox>(Qt::Key_Return);
             Key(Qt::Key_Space);
         },
         [&] { EXPECT_TRUE(fs::exists(NodeAs<TNetworkNode>("Sample")->Network()->FolderPath + "/Nodes.shp")); }},
    };
    for (const TBoxCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Prepare) c.Prepare();
        if (HasFatalFailure()) return;
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(QApplication::activeWindow(), form_.get());
        c.Show();
        ExpectKeyboardBack(focus);
        if (c.Check) c.Check();
        // The next case starts where this one left the keyboard; one that
        // failed starts as the user would after a click.
        if (QApplication::activeWindow() != form_.get()) FocusTree();
    }
}

}  // namespace
