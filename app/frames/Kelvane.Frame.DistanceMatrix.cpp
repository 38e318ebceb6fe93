/*
 * Collects a from-table, an optional to-table and an ID field for each, then runs a matrix job
 * with them. UpdateView binds the network and fills both table boxes from one list; a change of
 * table refills its field box and updates the both-ways and swap controls. ButtonExecuteClick
 * reads the controls afresh, refuses an incomplete choice and passes a filled job to RunJob. The
 * swap logic relies on both table boxes holding the same list, so that an index means the same
 * table in each.
 */
#include "Kelvane.Frame.DistanceMatrix.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

#include "Kelvane.BatchJobs.Matrix.h"
#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"

namespace kelvane {

namespace {

// The combo boxes arrive without a parent, because the constructor makes them before any group
// exists. The group adopts them here and from then on owns them.
QGroupBox* TableGroup(QWidget* AParent, const char* AName, const char* ATitle, QComboBox* ATable, QComboBox* AField) {
    auto* g = new QGroupBox(ATitle, AParent);
    g->setObjectName(AName);
    auto* l = new QGridLayout(g);
    ATable->setParent(g);
    AField->setParent(g);
    AddLabeled(l, 0, "LabelTable", "Table", ATable);
    AddLabeled(l, 1, "LabelField", "ID Field", AField);
    l->setColumnStretch(1, 1);
    return g;
}

QComboBox* NewBox(const char* AName) {
    auto* b = new QComboBox();
    b->setObjectName(AName);
    return b;
}

}  // namespace

// The table boxes are made in the initializer list because FFromTables and FToTables take them as
// arguments. Members are initialized in the order of their declaration, so in the class the two
// combo boxes must stay above the two TTableBox members.
TFrameDistanceMatrix::TFrameDistanceMatrix(QWidget* AParent)
    : TKelvaneFrame(AParent),
      ComboBoxFromTable(NewBox("ComboBoxFromTable")),
      ComboBoxToTable(NewBox("ComboBoxToTable")),
      FFromTables(ComboBoxFromTable),
      FToTables(ComboBoxToTable),
      ComboBoxFromField(NewBox("ComboBoxFromField")),
      ComboBoxToField(NewBox("ComboBoxToField")) {
    setObjectName("TFrameDistanceMatrix");
    auto* top = new QGridLayout(this);
    top->addWidget(TableGroup(this, "GroupBoxFrom", "From", ComboBoxFromTable, ComboBoxFromField), 0, 0);
    top->addWidget(TableGroup(this, "GroupBoxTo", "To", ComboBoxToTable, ComboBoxToField), 0, 1);

    auto* swap = new QWidget(this);
    auto* swapLayout = new QHBoxLayout(swap);
    swapLayout->setContentsMargins(0, 0, 0, 0);
    SpeedButtonSwap = new QToolButton(swap);
    SpeedButtonSwap->setObjectName("SpeedButtonSwap");
    SpeedButtonSwap->setText("<->");
    SpeedButtonSwap->setEnabled(false);
    auto* swapLabel = new QLabel("Swap From Table with To Table", swap);
    swapLabel->setObjectName("LabelSwap");
    swapLabel->setBuddy(SpeedButtonSwap);
    swapLayout->addWidget(SpeedButtonSwap);
    swapLayout->addWidget(swapLabel);
    swapLayout->addStretch();
    top->addWidget(swap, 1, 0, 1, 2);

    CheckBoxBuildRouteObjects = new QCheckBox("Build Route Objects (makes it slower)", this);
    CheckBoxBuildRouteObjects->setObjectName("CheckBoxBuildRouteObjects");
    CheckBoxCalculatebothways = new QCheckBox(CalculateBothWaysCaption, this);
    CheckBoxCalculatebothways->setObjectName("CheckBoxCalculatebothways");
    CheckBoxCalculatebothways->setChecked(true);
    top->addWidget(CheckBoxBuildRouteObjects, 2, 0, 1, 2);
    top->addWidget(CheckBoxCalculatebothways, 3, 0, 1, 2);

    // The folder is passed as a function because no network is bound yet while the page is being
    // built.
    const TOutputRow row = AddOutputRow(this, [this] { return FNetwork.FolderPath(); });
    EditFolder = row.EditFolder;
    SpeedButtonFolder = row.SpeedButtonFolder;
    ButtonExecute = row.ButtonExecute;
    top->addWidget(row.Panel, 4, 0, 1, 2);
    top->setColumnStretch(0, 1);
    top->setColumnStretch(1, 1);
    top->setRowStretch(5, 1);

    connect(ButtonExecute, &QPushButton::clicked, this, [this] { ButtonExecuteClick(); });
    // The activated signal is sent for a choice by the user, not for setCurrentIndex. Code that
    // selects a table itself, such as RefreshTables and the swap, therefore has to call the change
    // handler too.
    connect(ComboBoxFromTable, &QComboBox::activated, this, [this] { ComboBoxFromTableChange(); });
    connect(ComboBoxToTable, &QComboBox::activated, this, [this] { ComboBoxToTableChange(); });
    connect(ComboBoxFromField, &QComboBox::activated, this, [this] { ComboBoxFromFieldChange(); });
    connect(SpeedButtonSwap, &QToolButton::clicked, this, [this] { SpeedButtonSwapClick(); });
}

void TFrameDistanceMatrix::UpdateView(TNetworkNode& ANetwork) {
    FNetwork.Set(ANetwork);
    RefreshTables();
    if (const TKelvaneNetwork* n = FNetwork.Network()) EditFolder->setText(DefaultOutput(*n, "distance_matrix"));
    CheckCalculateBothWays();
    CheckSwap();
}

void TFrameDistanceMatrix::RefreshData() {
    TKelvaneFrame::RefreshData();
    RefreshTables();
}

// Refills both table boxes and restores the former choices by their texts, since an index may mean
// another table in the new list. A table that is gone falls back to the first item, and its field
// box stays empty.
void TFrameDistanceMatrix::RefreshTables() {
    const QString fromTable = ComboBoxFromTable->currentText(), fromField = ComboBoxFromField->currentText();
    const QString toTable = ComboBoxToTable->currentText(), toField = ComboBoxToField->currentText();
    ComboBoxFromField->clear();
    ComboBoxToField->clear();
    const TListTable tables = LocatePointTables();
    FFromTables.Fill(tables);
    FToTables.Fill(tables);
    if (SelectText(ComboBoxFromTable, fromTable)) ComboBoxFromTableChange();
    else ComboBoxFromTable->setCurrentIndex(0);
    // The field is selected after the table's change handler, which clears and refills the field
    // box; the other way round the choice would be lost.
    SelectText(ComboBoxFromField, fromField);
    if (SelectText(ComboBoxToTable, toTable)) ComboBoxToTableChange();
    else ComboBoxToTable->setCurrentIndex(0);
    SelectText(ComboBoxToField, toField);
}

// Leaves the field box empty when the chosen item stands for no table. Both checks run in either
// case, as they depend on the pair of tables and not just on the one changed.
void TFrameDistanceMatrix::TableChange(const TTableBox& ATables, QComboBox* AFields) {
    if (ATables.Box->count() > 0) {
        AFields->clear();
        if (const TKelvaneTablePtr t = ATables.Selected()) FillFieldBox(AFields, *t);
    }
    CheckCalculateBothWays();
    CheckSwap();
}

void TFrameDistanceMatrix::ComboBoxFromTableChange() { TableChange(FFromTables, ComboBoxFromField); }

void TFrameDistanceMatrix::ComboBoxToTableChange() { TableChange(FToTables, ComboBoxToField); }

// Proposes the same ID field on the to-side while none is chosen there. With the same table on
// both sides the field boxes hold the same items, so index 3 in one is index 3 in the other.
void TFrameDistanceMatrix::ComboBoxFromFieldChange() {
    if (NoChoice(ComboBoxToField) && ComboBoxFromTable->currentText() == ComboBoxToTable->currentText())
        ComboBoxToField->setCurrentIndex(ComboBoxFromField->currentIndex());
}

// Enables the box first and locks it, ticked, when two different tables are chosen. Going back to
// one table unlocks it but keeps the tick.
void TFrameDistanceMatrix::CheckCalculateBothWays() {
    CheckBoxCalculatebothways->setEnabled(true);
    const TKelvaneTablePtr from = FFromTables.Selected(), to = FToTables.Selected();
    // Two different tables have no symmetric shortcut.
    if (from && to && !from->IsEqual(*to)) {
        CheckBoxCalculatebothways->setChecked(true);
        CheckBoxCalculatebothways->setEnabled(false);
    }
}

void TFrameDistanceMatrix::CheckSwap() {
    SpeedButtonSwap->setEnabled(FFromTables.Selected() && FToTables.Selected() &&
                                ComboBoxFromTable->currentIndex() != ComboBoxToTable->currentIndex());
}

// Exchanges tables and fields. With table A and field 2 on the from-side and table B and field 5
// on the to-side, the result is B with 5 and A with 2. The field indexes are read first and set
// last, because the two change handlers in between rebuild the field boxes.
void TFrameDistanceMatrix::SpeedButtonSwapClick() {
    const int fromField = ComboBoxFromField->currentIndex(), toField = ComboBoxToField->currentIndex();
    const QString fromTable = ComboBoxFromTable->currentText();
    ComboBoxFromTable->setCurrentIndex(ComboBoxToTable->currentIndex());
    SelectText(ComboBoxToTable, fromTable);
    ComboBoxFromTableChange();
    ComboBoxToTableChange();
    ComboBoxFromField->setCurrentIndex(toField);
    ComboBoxToField->setCurrentIndex(fromField);
}

// Checks the choices, fills the job and runs it. The swap question comes up for two different
// tables when the from-list is the longer one: 500 entries against 20 ask, 20 against 500 do not.
// Yes goes on with the tables as they are; another answer ends the run so that the user can swap.
void TFrameDistanceMatrix::ButtonExecuteClick() {
    TKelvaneNetwork* n = FNetwork.Network();
    if (!n || !FNetwork.ActiveVehicle()) return Refuse(MsgNoActiveVehicle);
    const TKelvaneTablePtr from = FFromTables.Selected(), to = FToTables.Selected();
    if (!from) return Refuse(MsgFromTableMustBeSelected);
    if (NoChoice(ComboBoxFromField)) return Refuse(MsgFromFieldMustBeSelected);
    // The to-table is optional, but once chosen it needs its field.
    if (to && NoChoice(ComboBoxToField)) return Refuse(MsgToFieldMustBeSelected);
    auto job = std::make_unique<TKelvaneDistanceMatrix>(*n);
    job->FFromTable = from;
    // A different projection brings a warning and does not stop the run.
    if (!n->CheckProjection(*from)) GetPrompts().ShowWarning(MsgFromTableProjection);
    job->FFromField = ComboBoxFromField->currentText().toStdString();
    if (to) {
        job->FToTable = to;
        job->FToField = ComboBoxToField->currentText().toStdString();
        if (!n->CheckProjection(*to)) GetPrompts().ShowWarning(MsgToTableProjection);
    }
    job->FOutput = OutputPathIn(EditFolder->text().toStdString(), FNetwork.FolderPath());
    if (const std::string e = CheckOutputName(job->FOutput); !e.empty()) return Refuse(e);
    // LoadSL can fail in two ways, by returning false with a message in the job or by throwing;
    // both end in Refuse, before the job is run.
    try {
        if (!job->LoadSL()) return Refuse(job->FNotUniqueMessage);
    } catch (const std::exception& e) {
        return Refuse(MsgErrorPrefix + std::string(e.what()));
    }
    // An empty to-table is refused by the job; there is nothing to swap.
    if (to && !from->IsEqual(*to) && job->FSL1 && job->FSL2 && !job->FSL2->empty() &&
        job->FSL1->size() > job->FSL2->size() &&
        GetPrompts().MessageBox("", MsgSwapQuestion, TMsgDlgType::mtWarning, TMsgDlgButtons::mbYesNo) !=
            TModalResult::mrYes)
        return;
    job->FBuildRouteObjects = CheckBoxBuildRouteObjects->isChecked();
    job->FCalculateBothWays = CheckBoxCalculatebothways->isChecked();
    job->FDistanceUnit = GetClient().Database().UnitType();
    RunJob(*job, MsgFileGenerated, MsgFileGeneratedPartially);
}

}  // namespace kelvane
