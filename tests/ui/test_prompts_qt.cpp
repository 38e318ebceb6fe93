// The real Qt prompts, each closed from a timer that reads what the user
// would see: texts (plain, never markup), buttons and the default button.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.Qt.h"
#include "Kelvane.System.h"
#include "support/test_files.h"

namespace kelvane_test {

// Stands in for the desktop's opener of files: takes every file address.
class TFileOpener final : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> Opened;
public Q_SLOTS:
    void Open(const QUrl& AUrl) { Opened.push_back(AUrl.toLocalFile().toStdString()); }
};

}  // namespace kelvane_test

namespace {

using namespace kelvane;
using kelvane_test::TFileOpener;
namespace fs = std::filesystem;

// Each test answers only its own dialogs: a timer it started that found no
// dialog (its expectation failed) is stopped when the test ends, and a dialog
// still open then is closed, so nothing of one test acts in a later one.
// An environment variable set while it lives.
class TEnvScope {
public:
    TEnvScope(const char* AName, const std::string& AValue) : FName(AName), FOld(qgetenv(AName)) {
        qputenv(AName, AValue.c_str());
    }
    ~TEnvScope() { qputenv(FName, FOld); }
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;

private:
    const char* FName;
    QByteArray FOld;
};

class QtPromptsTest : public tarnex::testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetPrompts(&prompts_);
    }
    void TearDown() override {
        timers_.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        QApplication::processEvents();
        SetPrompts(nullptr);
        TempDirTest::TearDown();
    }
    // Runs AOnDialog on the modal dialog once it is shown. AOnDialog must close
    // it; a box it opens instead (a complaint about the choice) is a failure
    // and is closed, and so is the dialog if it stays open, so that the
    // prompt always returns and the test can never hang.
    void WhenShown(std::function<void(QWidget*)> AOnDialog) {
        auto timer = std::make_unique<QTimer>();
        QTimer* t = timer.get();
        QObject::connect(t, &QTimer::timeout, [t, AOnDialog] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            t->stop();
            QTimer guard;
            QObject::connect(&guard, &QTimer::timeout, [w] {
                QWidget* nested = QApplication::activeModalWidget();
                if (!nested || nested == w) return;
                const auto* box = qobject_cast<QMessageBox*>(nested);
                ADD_FAILURE() << "unexpected box: " << (box ? box->text() : nested->windowTitle()).toStdString();
                if (auto* d = qobject_cast<QDialog*>(nested)) d->reject();
                else nested->close();
            });
            guard.start(10);
            AOnDialog(w);
            guard.stop();
            if (w->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            }
        });
        t->start(10);
        timers_.push_back(std::move(timer));
    }
    // As a user does it: the path is typed into the focused file name field and
    // the dialog is accepted. QFileDialog::selectFile() leaves that field alone
    // while it has the focus (it is the user's typing), so choosing through it
    // depended on whether the window was active yet: the dialog then checked
    // its start name and complained. The focus is made certain here.
    static void TypeAndAccept(QWidget* AWindow, const std::string& APath) {
        auto* d = qobject_cast<QFileDialog*>(AWindow);
        ASSERT_NE(d, nullptr);
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        d->activateWindow();
        edit->setFocus();
        for (int i = 0; i < 100 && !edit->hasFocus(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(edit->hasFocus());
        edit->setText(QString::fromStdString(APath));
        static_cast<QDialog*>(d)->accept();
    }
    // As a hand types it, once the dialog lists its folder: key by key into
    // the focused file name field, the dialog following each key (it
    // completes and selects what the text names), then Enter.
    static void TypeKeys(QWidget* AWindow, const std::string& AText) {
        auto* d = qobject_cast<QFileDialog*>(AWindow);
        ASSERT_NE(d, nullptr);
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        const auto* list = d->findChild<QAbstractItemView*>("listView");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 500 && list->model()->rowCount(list->rootIndex()) == 0; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        d->activateWindow();
        edit->setFocus();
        for (int i = 0; i < 100 && !edit->hasFocus(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(edit->hasFocus());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        for (const QChar c : QString::fromStdString(AText)) {
            QTest::keyClicks(edit, QString(c));
            QApplication::processEvents();
        }
        QTest::keyClick(edit, Qt::Key_Return);
    }
    TQtPrompts prompts_;
    std::vector<std::unique_ptr<QTimer>> timers_;
};

TEST_F(QtPromptsTest, ConfirmationHasYesAsDefaultAndShowsMarkupAsText) {
    QString text, title;
    Qt::TextFormat format = Qt::RichText;
    QStringList buttons;
    QString defaultButton;
    WhenShown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        format = box->textFormat();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        defaultButton = box->defaultButton()->text();
        box->defaultButton()->click();
    });
    const bool yes = GetPrompts().Confirm("Delete <b>x</b> ?");
    EXPECT_TRUE(yes);
    EXPECT_EQ(text, "Delete <b>x</b> ?");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(title, "Kelvane 2");
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_EQ(defaultButton.remove('&'), "Yes");
}

TEST_F(QtPromptsTest, ErrorBoxHasOneOkButton) {
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenShown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        buttons = static_cast<int>(box->buttons().size());
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    GetPrompts().ShowError("Folder Path does not Exist");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(QtPromptsTest, InputQueryReturnsTheTypedTextAndNothingOnCancel) {
    QString label;
    WhenShown([&](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        label = d->labelText();
        d->setTextValue("typed");
        d->accept();
    });
    EXPECT_EQ(GetPrompts().InputQuery("Title", "Name:", "start"), std::optional<std::string>("typed"));
    EXPECT_EQ(label, "Name:");
    WhenShown([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(GetPrompts().InputQuery("Title", "Name:", "start"), std::nullopt);
}

TEST_F(QtPromptsTest, FolderPickerChecksTheChoice) {
    const std::string chosen = (dir_ / "out").string();
    fs::create_directories(chosen);
    QString title;
    WhenShown([&](QWidget* w) {
        title = w->windowTitle();
        TypeAndAccept(w, chosen);
    });
    std::string folder = "old";
    EXPECT_TRUE(SelectFolder(folder, "Select a Folder with Valid Network to be Added"));
    EXPECT_EQ(folder, chosen);
    EXPECT_EQ(title, "Select a Folder with Valid Network to be Added");

    WhenShown([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(SelectFolder(folder, "t"));
    EXPECT_EQ(folder, chosen);
}

TEST_F(QtPromptsTest, OpenFilePickerTakesTheFilterPairs) {
    const std::string file = (dir_ / "turns.txt").string();
    tarnex::testfiles::WriteFileText(file, "x");
    QStringList filters;
    WhenShown([&](QWidget* w) {
        filters = qobject_cast<QFileDialog*>(w)->nameFilters();
        TypeAndAccept(w, file);
    });
    std::string chosen = dir_.string();
    EXPECT_TRUE(SelectOpenFile(chosen, "Open", "Turn restriction file|*.txt"));
    EXPECT_EQ(chosen, file);
    EXPECT_EQ(filters, QStringList{"Turn restriction file (*.txt)"});
}

TEST_F(QtPromptsTest, SaveFilePickerProposesTheNameAfterTheLastSeparator) {
    QString proposed;
    WhenShown([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        const auto edits = d->findChildren<QLineEdit*>();
        if (!edits.isEmpty()) proposed = edits.front()->text();
        d->reject();
    });
    std::string name = (dir_ / "isochrone.shp").string();
    EXPECT_FALSE(SelectSaveFile(name, "Save"));
    EXPECT_EQ(proposed, "isochrone.shp");
}

// Each picker answers with the folder or file typed into it, whether the
// name is typed whole or relative to the folder the dialog shows: typing a
// whole path once gave the folder above a typed folder, and left the file
// pickers open in the typed file's folder.
TEST_F(QtPromptsTest, PickersAnswerWithTheTypedPath) {
    const std::string a = (dir_ / "a").string();
    fs::create_directories(a + "/b");
    tarnex::testfiles::WriteFileText(a + "/roads.txt", "x");
    tarnex::testfiles::WriteFileText(a + "/b/turns.txt", "x");
    enum TPicker { pkFolder, pkSave, pkOpen };
    const struct {
        TPicker Picker;
        std::string Typed;
        std::string Expected;
    } cases[] = {
        {pkFolder, a + "/b", a + "/b"},
        {pkFolder, "b", a + "/b"},
        {pkSave, a + "/out.shp", a + "/out.shp"},
        {pkSave, a + "/b/out.shp", a + "/b/out.shp"},
        {pkSave, "out.shp", a + "/out.shp"},
        {pkOpen, a + "/roads.txt", a + "/roads.txt"},
        {pkOpen, a + "/b/turns.txt", a + "/b/turns.txt"},
        {pkOpen, "roads.txt", a + "/roads.txt"},
        {pkOpen, "b/turns.txt", a + "/b/turns.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        WhenShown([&](QWidget* w) { TypeKeys(w, c.Typed); });
        std::string chosen = c.Picker == pkSave ? a + "/isochrone.shp" : a;
        bool confirmed = false;
        switch (c.Picker) {
            case pkFolder: confirmed = SelectFolder(chosen, "Folder"); break;
            case pkSave: confirmed = SelectSaveFile(chosen, "Save"); break;
            case pkOpen: confirmed = SelectOpenFile(chosen, "Open", "Text|*.txt"); break;
        }
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(chosen, c.Expected);
    }
}

// Each picker opens at the current value: the folder picker in the folder,
// the file pickers in the file's folder with its name in the name field; a
// folder not made yet shows the nearest one above it, and a name without a
// folder is taken in the caller's folder. Confirming at once answers there,
// never in the program's working folder.
TEST_F(QtPromptsTest, PickersOpenAtTheCurrentValue) {
    const std::string a = (dir_ / "a").string();
    fs::create_directories(a + "/b");
    tarnex::testfiles::WriteFileText(a + "/roads.txt", "x");
    enum TPicker { pkFolder, pkSave, pkOpen };
    const struct {
        const char* Name;
        TPicker Picker;
        std::string Value;
        std::string Base;
        std::string Shown;     // the folder the dialog shows
        QString Proposed;      // the name field
        std::string Answer;    // confirmed at once
    } cases[] = {
        {"save, whole path", pkSave, a + "/iso", "", a, "iso", a + "/iso"},
        {"save, name alone", pkSave, "iso", a, a, "iso", a + "/iso"},
        {"save, folder not made yet", pkSave, a + "/new/deeper/iso", "", a, "iso", a + "/iso"},
        {"open, whole path", pkOpen, a + "/roads.txt", "", a, "roads.txt", a + "/roads.txt"},
        {"open, name alone", pkOpen, "roads.txt", a, a, "roads.txt", a + "/roads.txt"},
        {"folder, whole path", pkFolder, a + "/b", "", a + "/b", "", a + "/b"},
        {"folder, name alone", pkFolder, "b", a, a + "/b", "", a + "/b"},
        {"folder, not made yet", pkFolder, a + "/new", "", a, "", a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QString shown, proposed;
        WhenShown([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            shown = d->directory().absolutePath();
            if (const auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) proposed = edit->text();
            static_cast<QDialog*>(d)->accept();
        });
        std::string value = c.Value;
        bool confirmed = false;
        switch (c.Picker) {
            case pkFolder: confirmed = SelectFolder(value, "Folder", c.Base); break;
            case pkSave: confirmed = SelectSaveFile(value, "Output File", c.Base); break;
            case pkOpen: confirmed = SelectOpenFile(value, "Open", "Text|*.txt", c.Base); break;
        }
        EXPECT_EQ(shown.toStdString(), c.Shown);
        EXPECT_EQ(proposed, c.Proposed);
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(value, c.Answer);
    }
}

// A picker given no start at all (an empty edit with no folder of its
// caller) opens in the user's home, never in the program's working folder;
// the folder picker confirmed at once answers the home.
TEST_F(QtPromptsTest, PickersWithNoStartOpenInTheHome) {
    const std::string home = (dir_ / "home").string();
    fs::create_directories(home);
    const TEnvScope scope("HOME", home);
    enum TPicker { pkFolder, pkSave, pkOpen };
    for (const TPicker picker : {pkFolder, pkSave, pkOpen}) {
        SCOPED_TRACE(static_cast<int>(picker));
        QString shown;
        WhenShown([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            shown = d->directory().absolutePath();
            if (picker == pkFolder) static_cast<QDialog*>(d)->accept();
            else d->reject();
        });
        std::string value;
        switch (picker) {
            case pkFolder: EXPECT_TRUE(SelectFolder(value, "Folder")); break;
            case pkSave: EXPECT_FALSE(SelectSaveFile(value, "Output File")); break;
            case pkOpen: EXPECT_FALSE(SelectOpenFile(value, "Open", "Text|*.txt")); break;
        }
        EXPECT_EQ(shown.toStdString(), home);
        EXPECT_EQ(value, picker == pkFolder ? home : "");
    }
}

TEST_F(QtPromptsTest, ShellOpenAnswersWhatTheDesktopAnswers) {
    // The offscreen platform has no desktop to open a missing file with.
    EXPECT_FALSE(GetPrompts().ShellOpen((dir_ / "missing.html").string()));
}

// The desktop's opener runs on its own and fails unseen: a file or folder
// that is not there is refused before it is handed over.
TEST_F(QtPromptsTest, ShellOpenRefusesWhatDoesNotExist) {
    // No xdg-open: Qt's own way, where the stand-in opener takes the files.
    const TEnvScope path("PATH", (dir_ / "no-opener").string());
    TFileOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "Open");
    const std::string file = (dir_ / "help.html").string(), folder = (dir_ / "folder").string();
    tarnex::testfiles::WriteFileText(file, "<html></html>");
    fs::create_directories(folder);
    const std::vector<std::pair<std::string, bool>> cases = {
        {file, true}, {folder, true}, {(dir_ / "missing.html").string(), false}, {(dir_ / "gone").string(), false}};
    for (const auto& [path, exists] : cases) EXPECT_EQ(GetPrompts().ShellOpen(path), exists) << path;
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(opener.Opened, (std::vector<std::string>{file, folder}));
}

// An xdg-open on the PATH that writes its arguments, one a line, to a file
// and exits with the given status: "no method available" is status 3.
struct TFakeOpener {
    std::string Folder, Calls;
    TFakeOpener(const fs::path& ADir, int AStatus) : Folder((ADir / "bin").string()), Calls((ADir / "calls").string()) {
        fs::create_directories(Folder);
        const std::string script = Folder + "/xdg-open";
        tarnex::testfiles::WriteFileText(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Calls +
                                                     "'; done\nexit " + std::to_string(AStatus) + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> Arguments() const {
        std::vector<std::string> lines;
        std::ifstream in(Calls);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

// The desktop's opener is asked and its exit status read: an opener that
// finds no program for the target (xdg-open's "no method available") is a
// refusal, told as when there is no opener at all. The target goes as one
// argument, blanks and quotes and all, never through a shell.
TEST_F(QtPromptsTest, ShellOpenAnswersWhatTheOpenerAnswers) {
    const fs::path folder = dir_ / "a 'b' $HOME";
    fs::create_directories(folder);
    const std::string file = (folder / "help.html").string();
    tarnex::testfiles::WriteFileText(file, "<html></html>");
    const struct {
        const char* Target;
        int Status;
        bool Opened;
    } cases[] = {{"file", 0, true}, {"file", 3, false}, {"folder", 0, true}, {"folder", 4, false},
                 {"web", 0, true},  {"web", 3, false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string what = std::string(c.Target) + " " + std::to_string(c.Status);
        SCOPED_TRACE(what);
        const TFakeOpener fake(dir_ / std::to_string(++n), c.Status);
        const TEnvScope path("PATH", fake.Folder);
        const std::string target = std::string(c.Target) == "file"     ? file
                                   : std::string(c.Target) == "folder" ? folder.string()
                                                                        : std::string("https://example.org/a?b=1&c=2");
        EXPECT_EQ(GetPrompts().ShellOpen(target), c.Opened);
        EXPECT_EQ(fake.Arguments(), std::vector<std::string>{target});
    }
}

// Help's way through the real prompts: an opener that cannot open the file
// gives the error box of a desktop without an opener, and the log says it.
TEST_F(QtPromptsTest, AnOpenerThatFailsIsToldAsNoProgram) {
    const std::string file = (dir_ / "Kelvane2.html").string();
    tarnex::testfiles::WriteFileText(file, "<html></html>");
    const TFakeOpener fake(dir_, 3);
    const TEnvScope path("PATH", fake.Folder);
    QString said;
    WhenShown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        said = box->text();
        box->accept();
    });
    EXPECT_FALSE(OpenForUser(file, "The help file"));
    EXPECT_EQ(said.toStdString(), "The help file " + file + OpenFailedMiddle + OpenFailedNoProgram);
    EXPECT_EQ(fake.Arguments(), std::vector<std::string>{file});
}

}  // namespace

#include "test_prompts_qt.moc"
