/*
 * Takes a page from its entries to a finished job: pick lists and edits are filled, read back as a
 * table, a number or an error text, and the job is then run and its end told. Entry 0 of a pick
 * list stands for no choice, which both Selected and NoChoice rely on. CheckOutputName returns its
 * verdict as text, so a page can pass it to Refuse before RunJob starts anything. State lasts in
 * two places: TPageNetwork watches a tree node it does not own, and TTableBox keeps a list that
 * runs parallel to its combo box.
 */
#include "Kelvane.Frame.Calc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "Kelvane.BatchJobs.h"
#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Database.h"
#include "Kelvane.Format.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "Kelvane.TreeNodes.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

namespace fs = std::filesystem;

// The pointer and the node's life flag are taken together: Node hands the pointer out only while
// that flag has not expired.
void TPageNetwork::Set(TNetworkNode& ANode) {
    FNode = &ANode;
    FAlive = ANode.Alive();
}

// A weak pointer that was never set counts as expired, so this is nullptr before the first Set
// too.
TNetworkNode* TPageNetwork::Node() const { return FAlive.expired() ? nullptr : FNode; }

TKelvaneNetwork* TPageNetwork::Network() const {
    TNetworkNode* n = Node();
    return n ? n->Network() : nullptr;
}

TKelvaneVehicle* TPageNetwork::ActiveVehicle() const {
    TKelvaneNetwork* n = Network();
    return n ? n->Vehicles().Active() : nullptr;
}

std::string TPageNetwork::FolderPath() const {
    const TKelvaneNetwork* n = Network();
    return n ? n->FolderPath : std::string();
}

TListTable LocatePointTables() {
    TListTable tables;
    GetClient().Database().Connections().LocateTables(tables, {ttTABFile, ttSHPFile}, {totPoint});
    return tables;
}

// The box gets its entries in the order of FList.Items, so a box index is also an index into
// FList.Objects: with two tables the box holds three entries, and index 2 is the second table.
// FList is filled before the box, so a slot run by the first addItem finds it ready.
void TTableBox::Fill(const TListTable& ATables) {
    Clear();
    ATables.Fill(FList, true);
    for (const std::string& s : FList.Items) Box->addItem(QString::fromStdString(s));
    Box->setCurrentIndex(0);
}

// The box is emptied first: a slot run by that change sees index -1, for which Selected gives
// nullptr without looking at the old list.
void TTableBox::Clear() {
    Box->clear();
    FList = {};
}

TKelvaneTablePtr TTableBox::Selected() const {
    const int i = Box->currentIndex();
    if (i <= 0 || static_cast<size_t>(i) >= FList.Objects.size()) return nullptr;
    return FList.Objects[static_cast<size_t>(i)];
}

// The fields are added after whatever the box already holds, so a caller that changes tables
// clears the box first.
void FillFieldBox(QComboBox* ABox, TKelvaneTable& ATable) {
    if (!ATable.Scanned) ATable.Scan();
    std::vector<std::string> fields;
    ATable.FillNumericStringFields(fields, true, false);
    for (const std::string& s : fields) ABox->addItem(QString::fromStdString(s));
    ABox->setCurrentIndex(0);
}

bool SelectText(QComboBox* ABox, const QString& AText) {
    const int i = ABox->findText(AText, Qt::MatchExactly);
    // With -1 from findText this drops the selection, and NoChoice is then true: a stored name
    // that is no longer listed does not leave another entry chosen.
    ABox->setCurrentIndex(i);
    return i >= 0;
}

bool NoChoice(const QComboBox* ABox) { return ABox->currentIndex() <= 0; }

std::optional<double> ReadTypedNumber(const QString& AText) {
    // The settings registry reads "." and "," alike; a typed number is read
    // the same way.
    try {
        const double v = VarToFloat(TKelvaneVariant(AText.toStdString()));
        // Infinity and not-a-number convert without an exception, so they are sorted out here and
        // end as nullopt like unreadable text.
        if (std::isfinite(v)) return v;
    } catch (const tarnex::EConvertError&) {
    }
    return std::nullopt;
}

// Replaces character by character, for a number without group separators: with a comma as the
// user's separator "1.5" becomes "1,5", but "1,234.5" would become "1,234,5".
std::string WithUserSeparator(std::string AText) {
    const char sep = UserFormatSettings().DecimalSeparator;
    for (char& c : AText)
        if (c == '.' || c == ',') c = sep;
    return AText;
}

// Returning true swallows the key, false lets the edit have it. Only single keys are judged, not
// the text they build up: a second separator or a pasted word gets through, so the text still has
// to go through ReadTypedNumber. A minus sign is swallowed.
bool TNumberKeyFilter::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() != QEvent::KeyPress) return QObject::eventFilter(AWatched, AEvent);
    const auto* k = static_cast<QKeyEvent*>(AEvent);
    if (k->key() == Qt::Key_Backspace) return false;
    // Shortcuts (copy, paste, select all) type nothing of their own.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString t = k->text();
    // Enter, Tab and Delete may carry a control character as their text; it is not printable, so
    // they pass here.
    if (t.isEmpty() || !t[0].isPrint()) return false;
    const QChar sep = QLatin1Char(UserFormatSettings().DecimalSeparator);
    // One key event can carry several characters; a single one that does not fit drops the whole
    // event.
    for (const QChar c : t)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != sep) return true;
    return false;
}

// The widgets are children of Panel, and Panel of AParent: the returned row only points at them
// and deletes nothing.
TOutputRow AddOutputRow(QWidget* AParent, std::function<std::string()> ABaseFolder) {
    TOutputRow r;
    r.Panel = new QWidget(AParent);
    auto* layout = new QGridLayout(r.Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(OutputFilenameCaption, r.Panel);
    label->setObjectName("LabelFolder");
    r.EditFolder = new QLineEdit(r.Panel);
    r.EditFolder->setObjectName("EditFolder");
    r.SpeedButtonFolder = new QToolButton(r.Panel);
    r.SpeedButtonFolder->setObjectName("SpeedButtonFolder");
    r.SpeedButtonFolder->setText("...");
    r.ButtonExecute = new QPushButton("Execute", r.Panel);
    r.ButtonExecute->setObjectName("ButtonExecute");
    label->setBuddy(r.EditFolder);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(r.EditFolder, 1, 0);
    layout->addWidget(r.SpeedButtonFolder, 1, 1);
    layout->addWidget(r.ButtonExecute, 2, 0, 1, 2, Qt::AlignRight);
    // The slot outlives the local row, so it copies the pointer to the edit instead of referring
    // to r.
    QLineEdit* edit = r.EditFolder;
    // With the edit as context the connection ends when the edit does. The base folder is asked
    // for at each click, not now, so whatever ABaseFolder captures must live as long as the edit.
    QObject::connect(r.SpeedButtonFolder, &QToolButton::clicked, edit, [edit, base = std::move(ABaseFolder)] {
        std::string name = edit->text().toStdString();
        if (SelectSaveFile(name, OutputFileTitle, base ? base() : std::string()))
            edit->setText(QString::fromStdString(name));
    });
    return r;
}

// AControl must already have its parent, as the label is made in the same one.
QLabel* AddLabeled(QGridLayout* ALayout, int ARow, const char* ALabelName, const char* ACaption, QWidget* AControl) {
    auto* l = new QLabel(ACaption, AControl->parentWidget());
    l->setObjectName(ALabelName);
    l->setBuddy(AControl);
    ALayout->addWidget(l, ARow, 0);
    ALayout->addWidget(AControl, ARow, 1);
    return l;
}

// A network without a folder path gives AName alone, which CheckOutputName then refuses for its
// missing folder.
QString DefaultOutput(const TKelvaneNetwork& ANetwork, const char* AName) {
    return QString::fromStdString((fs::path(ANetwork.FolderPath) / AName).string());
}

// The checks run from the text to the disk, and the first that fails answers. "/data/" names no
// file; "out" and "sub/out" lack a full path; for "/data/out" the folder "/data" must exist and
// take the probe file.
std::string CheckOutputName(const std::string& AOutput) {
    if (AOutput.empty() || AOutput.back() == '/') return MsgOutputEmpty;
    const fs::path p(AOutput);
    if (!p.has_parent_path() || !p.is_absolute()) return MsgOutputNoFolder + AOutput;
    const std::string folder = p.parent_path().string();
    std::error_code ec;
    // With the error code a folder that cannot be queried counts as missing instead of throwing.
    if (!fs::is_directory(p.parent_path(), ec)) return MsgOutputFolderMissing + folder;
    // The permission bits do not tell (a privileged user, a read-only
    // mount): a file made and removed again does.
    std::random_device rd;
    const std::string probe = (p.parent_path() / (".kelvane-write-" + std::to_string(rd()))).string();
    // O_EXCL makes the open fail on a name already taken, so no existing file is opened here or
    // removed below. Whatever the reason for a failed open, the folder is reported as not
    // writable.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return MsgOutputFolderReadOnly + folder;
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

void Refuse(const std::string& AText) {
    GetLog().LogDebug(AText);
    GetPrompts().ShowError(AText);
}

// The output format is read anew for each run and must be set before Run. The outcome, messages
// and note are read only once Run has returned. The switch has no default: an outcome added to
// TJobOutcome shows no box until it gets a case here.
void RunJob(TKelvaneThreadJob& AJob, const char* AGenerated, const char* APartially) {
    AJob.FOutputFormat = GetClient().Database().OutputFormat();
    AJob.Run();
    // One box that fits how the job ended.
    switch (AJob.Outcome()) {
        case TJobOutcome::joFailed:
            GetPrompts().ShowError(WithNote(MsgErrorPrefix + AJob.FatalMessage(), AJob.ResultNote()));
            break;
        // Why there was nothing to do, said when the dialog has gone: a box
        // under it would be hidden where no window manager raises it.
        case TJobOutcome::joRefused: GetPrompts().ShowError(AJob.RefusalMessage()); break;
        case TJobOutcome::joPartial: GetPrompts().ShowInformation(WithNote(APartially, AJob.ResultNote())); break;
        case TJobOutcome::joCancelled: GetPrompts().ShowInformation(MsgCancelledNothingWritten); break;
        case TJobOutcome::joCompleted: GetPrompts().ShowInformation(WithNote(AGenerated, AJob.ResultNote())); break;
    }
}

}  // namespace kelvane
