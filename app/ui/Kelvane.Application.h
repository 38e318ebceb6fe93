// The program's one handler for exceptions nobody caught: the error box
// "An Error Ocurred: " + message, then the log entry. TKelvaneApplication
// routes every exception that leaves an event handler or slot there (Qt
// cannot carry an exception through its event loop), so the program goes on.
#pragma once

#include <QApplication>

#include <exception>

namespace kelvane {

inline constexpr const char* AnErrorOcurred = "An Error Ocurred: ";

// Shows and logs E; never throws (a log that cannot be written is skipped).
void AppException(const std::exception& E);
// The same for the exception being handled now (inside a catch block);
// one that is no std::exception is shown with an empty message.
void AppExceptionCurrent();

class TKelvaneApplication final : public QApplication {
public:
    TKelvaneApplication(int& argc, char** argv);
    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

}  // namespace kelvane
