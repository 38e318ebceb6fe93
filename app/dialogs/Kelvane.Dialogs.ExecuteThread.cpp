#include "Kelvane.Dialogs.ExecuteThread.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

constexpr int DialogWidth = 420;
// Estimates below this many seconds read as seconds ("94 seconds"), longer
// ones as minutes and seconds ("01:48") up to five minutes.
constexpr double SecondsShownAsSeconds = 100;
constexpr double SecondsShownAsMinutes = 300;

QString TwoDigits(int64_t AValue) { return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0')); }

void KeepPlaceWhenHidden(QWidget* AWidget) {
    QSizePolicy policy = AWidget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    AWidget->setSizePolicy(policy);
}

}  // namespace

QString TimeSeparator(const QLocale& ALocale) {
    // The text between the hour and the minute fields of the short time
    // format: "HH:mm" gives ":", "H.mm" gives ".", "HH 'h' mm" gives " h ".
    const QString format = ALocale.timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format[i] != u'h' && format[i] != u'H') ++i;
    while (i < format.size() && (format[i] == u'h' || format[i] == u'H')) ++i;
    QString separator;
    bool quoted = false;
    for (; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && c.isLetter()) break;
        separator += c;
    }
    return separator.isEmpty() ? QStringLiteral(":") : separator;
}

QString RemainingTimeText(double ARemaining, const QDateTime& ANow) {
    // Past the maximum the formula goes negative: nothing is left then.
    const double remaining = std::max(ARemaining, 0.0);
    if (remaining < SecondsShownAsSeconds)
        return QStringLiteral("Time Remaining: ") + QString::number(static_cast<int64_t>(remaining)) +
               QStringLiteral(" seconds");
    const QString separator = TimeSeparator(QLocale());
    if (remaining < SecondsShownAsMinutes) {
        const auto seconds = static_cast<int64_t>(remaining);
        return QStringLiteral("Time Remaining: ") + TwoDigits(seconds / 60) + separator + TwoDigits(seconds % 60);
    }
    // The finishing time of day on the wall clock, however far off.
    const double at = std::fmod(ANow.time().msecsSinceStartOfDay() / 1000.0 + remaining, 86400.0);
    const auto minutes = static_cast<int64_t>(at / 60);
    return QStringLiteral("Finishes at ") + TwoDigits(minutes / 60) + separator + TwoDigits(minutes % 60);
}

TDialogExecuteThread::TDialogExecuteThread(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FClock([] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("DialogExecuteThread"));

    // The step text in a white band at the top.
    LabelText = new QLabel(QStringLiteral("Executing..."), this);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setTextFormat(Qt::PlainText);
    LabelText->setWordWrap(true);
    LabelText->setAutoFillBackground(true);
    QPalette band = LabelText->palette();
    band.setColor(QPalette::Window, Qt::white);
    band.setColor(QPalette::WindowText, Qt::black);
    LabelText->setPalette(band);
    LabelText->setMargin(12);
    LabelText->setMinimumHeight(2 * LabelText->fontMetrics().lineSpacing() + 24);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    LabelTimeRemaining = new QLabel(QStringLiteral("Time Remaining: Estimating..."), this);
    LabelTimeRemaining->setObjectName(QStringLiteral("LabelTimeRemaining"));
    LabelTimeRemaining->setTextFormat(Qt::PlainText);
    KeepPlaceWhenHidden(LabelTimeRemaining);
    LabelTimeRemaining->hide();

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);
    KeepPlaceWhenHidden(ButtonCancel);
    ButtonCancel->hide();
    connect(ButtonCancel, &QPushButton::clicked, this, &TDialogExecuteThread::ButtonCancelClick);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->addWidget(ProgressBar);
    body->addWidget(LabelTimeRemaining);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonCancel);
    body->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(LabelText);
    layout->addLayout(body);

    // A fixed size that already holds the hidden label and button, so
    // showing them or a long text does not move anything.
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(DialogWidth)
                                                   : layout->totalSizeHint().height();
    setFixedSize(DialogWidth, height);
    setSizeGripEnabled(false);
}

void TDialogExecuteThread::OnProgress(void*, int32_t Progress, bool& Cancel) {
    ProgressBar->setValue(std::clamp(Progress, ProgressBar->minimum(), ProgressBar->maximum()));
    Cancel = Cancelled();
    if (Progress > 0 && !LabelTimeRemaining->isHidden()) {
        const QDateTime now = FClock();
        const double elapsed = static_cast<double>(FStartTime.msecsTo(now)) / 1000.0;
        const int32_t max = ProgressBar->maximum();
        if (Progress > max * 0.05 || elapsed > 10) {
            const double remaining = elapsed / Progress * (max - Progress);
            LabelTimeRemaining->setText(RemainingTimeText(remaining, now));
        }
    }
    QCoreApplication::processEvents();
}

tarnex::TProgressCancelEvent TDialogExecuteThread::AsProgressEvent() {
    return [this](void* Sender, int32_t Progress, bool& Cancel) { OnProgress(Sender, Progress, Cancel); };
}

void TDialogExecuteThread::SetMax(int32_t AMax) { ProgressBar->setMaximum(AMax); }

void TDialogExecuteThread::SetText(const QString& AText) { LabelText->setText(AText); }

void TDialogExecuteThread::ShowCancelButton() { ButtonCancel->show(); }

void TDialogExecuteThread::StartRemainingTime() {
    FStartTime = FClock();
    LabelTimeRemaining->show();
}

void TDialogExecuteThread::SetClock(TClock AClock) { FClock = std::move(AClock); }

void TDialogExecuteThread::StartUncancellable(const QString& AText) {
    LabelText->setText(AText);
    // A range of nothing makes the bar a busy indicator, moving on its own
    // while the UI thread waits for the work.
    ProgressBar->setRange(0, 0);
    LabelTimeRemaining->hide();
    ButtonCancel->setEnabled(false);
}

void TDialogExecuteThread::ButtonCancelClick() {
    FCancel.store(true, std::memory_order_release);
    // Not closed here: a dialog gone while the work still runs (a record to
    // finish, a file to write) leaves a main window that looks hung. The
    // host closes it when the work has ended.
    ButtonCancel->setEnabled(false);
    LabelText->setText(CancellingText);
}

void TDialogExecuteThread::reject() {
    if (!ButtonCancel->isHidden() && ButtonCancel->isEnabled()) ButtonCancelClick();
}

void TDialogExecuteThread::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() != Qt::Key_Return && AEvent->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(AEvent);
        return;
    }
    if (!AEvent->isAutoRepeat()) reject();
    AEvent->accept();
}

void TDialogExecuteThread::showEvent(QShowEvent* AEvent) {
    CenterOnOwner();
    QDialog::showEvent(AEvent);
}

void TDialogExecuteThread::CenterOnOwner() {
    const QWidget* owner = parentWidget();
    if (!owner) return;
    const QRect area = owner->window()->frameGeometry();
    const QSize frame = frameGeometry().size();
    move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

}  // namespace kelvane
