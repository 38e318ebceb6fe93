// A modal dialog that no step of a test waits for would hold the test in
// its event loop for good. The guard looks at the active modal window on
// each tick: one that no OnModal step claims and that is still up on the
// next tick (a step queued for the dialog's first event has had its turn) is
// closed, and the test fails naming it. The progress window comes and goes
// with the program's own work and is left alone.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace kelvane_test {

// The dialogs OnModal steps wait for or run on, with the timer of each
// step. A step still waiting when its test ends never saw its dialog: the
// test fails and the step is dropped, so that it cannot act in a later test.
class TDialogClaims {
public:
    using TClaim = std::function<bool(QWidget&)>;
    static int Add(TClaim AClaim, QTimer* AWaiter) {
        Claims()[++Last()] = {std::move(AClaim), AWaiter};
        return Last();
    }
    static void Remove(int AId) { Claims().erase(AId); }
    static bool Claimed(QWidget& AWindow) {
        for (const auto& [id, claim] : Claims())
            if (claim.first(AWindow)) return true;
        return false;
    }
    static void EndTest() {
        if (!Claims().empty()) ADD_FAILURE() << Claims().size() << " dialog(s) a step waited for did not show";
        for (auto& [id, claim] : Claims()) delete claim.second;
        Claims().clear();
    }

private:
    static std::map<int, std::pair<TClaim, QPointer<QTimer>>>& Claims() {
        static std::map<int, std::pair<TClaim, QPointer<QTimer>>> claims;
        return claims;
    }
    static int& Last() {
        static int last = 0;
        return last;
    }
};

class TUnexpectedDialogGuard {
public:
    TUnexpectedDialogGuard() {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
        FTimer.start(100);
    }

private:
    void Check() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() == "DialogExecuteThread" || TDialogClaims::Claimed(*w)) {
            FSeen = nullptr;
            return;
        }
        if (FSeen != w) {
            FSeen = w;
            return;
        }
        FSeen = nullptr;
        ADD_FAILURE() << "a dialog the test did not expect showed and was closed: \""
                      << w->windowTitle().toStdString() << "\" (" << w->metaObject()->className() << ")";
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else w->close();
    }

    QTimer FTimer;
    QPointer<QWidget> FSeen;
};

}  // namespace kelvane_test
