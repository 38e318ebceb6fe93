/*
 * Runs the program: it builds the application object, installs the prompts, registers kinds and
 * pages, starts the library, and opens the main window only if MITAB is supported. Prompts come
 * before registration, so a failure in any later step can already be reported. The exit code
 * starts at 1 and changes only when the message loop returns.
 */
#include "Kelvane.Program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Kelvane.Application.h"
#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.EnterPressesButtons.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.KeyboardReturn.h"
#include "Kelvane.Log.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Pages.h"
#include "Kelvane.ProgressHost.Qt.h"
#include "Kelvane.Prompts.Qt.h"
#include "gis/bindings/mitab.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"

namespace kelvane {

namespace {

// Nobody to ask: boxes go to standard error with their default answer.
class TStderrPrompts final : public NonInteractivePrompts {
public:
    TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType Icon,
                            TMsgDlgButtons Buttons) override {
        // Only the text is written, not the title; the answer comes from the base class.
        std::fprintf(stderr, "%s\n", Text.c_str());
        std::fflush(stderr);
        return NonInteractivePrompts::MessageBox(Title, Text, Icon, Buttons);
    }
};

// Installs a prompts object while it lives.
struct TInstalledPrompts {
    explicit TInstalledPrompts(Prompts* P) { SetPrompts(P); }
    ~TInstalledPrompts() { SetPrompts(nullptr); }
};

}  // namespace

std::string MitabLoadError() {
    switch (tarnex::MitabStatus()) {
        case tarnex::MitabStatusLoaded: return {};
        case tarnex::MitabStatusWrongVersion:
            return std::string(ErrorLoadingMitab) + "\nGDAL's \"MapInfo File\" driver has an unexpected version.";
        default:
            return std::string(ErrorLoadingMitab) +
                   "\nGDAL's \"MapInfo File\" driver is not available, so TAB and MIF files cannot be read.";
    }
}

int RunKelvane2(int argc, char** argv) {
    TKelvaneApplication app(argc, argv);
    TEnterPressesButtons enterPressesButtons;
    app.installEventFilter(&enterPressesButtons);
    QApplication::setApplicationName(ProgramTitle);
    QApplication::setApplicationDisplayName(ProgramTitle);

    TQtPrompts qtPrompts;
    TStderrPrompts stderrPrompts;
    const bool interactive = std::getenv("KELVANE_NONINTERACTIVE") == nullptr;
    // Declared after both prompts objects and so destroyed before them: the installed pointer is
    // cleared while its target still exists. ShutdownShared also runs with prompts in place.
    TInstalledPrompts installed(interactive ? static_cast<Prompts*>(&qtPrompts) : &stderrPrompts);

    int rc = 1;
    try {
        RegisterConnectionKinds(GetConnectionFactory(), GetConfig());
        RegisterPagesAndDialogs();
        tarnex::Initialize();
        ConnectLibraryLog();
        if (!tarnex::TGISWriter::MITAB_supported()) {
            GetPrompts().MessageBox("", MitabLoadError(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        } else {
            auto form = std::make_unique<TFormMain>();
            // The host is declared after the form, so an exception destroys it first, while the
            // form it was given still exists.
            TQtProgressHost host(form.get());
            SetProgressHost(&host);
            qtPrompts.SetOwner(form.get());
            form->show();
            TakeKeyboardAtStart(form.get());
            rc = QApplication::exec();
            // The host is withdrawn before the form goes, so progress is no longer sent to it
            // during the form's destruction.
            SetProgressHost(nullptr);
            form.reset();
        }
    } catch (...) {
        AppExceptionCurrent();
        rc = 1;
    }
    ShutdownShared();
    return rc;
}

}  // namespace kelvane
