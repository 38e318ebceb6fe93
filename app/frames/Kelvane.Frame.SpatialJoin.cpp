/*
 * Collects the input of a spatial join and runs it as a TKelvaneSpatialJoin job. UpdateView binds
 * the page to a network, RefreshTables offers the point tables, and ComboBoxTableChange fills both
 * field boxes from the chosen table. ButtonExecuteClick tests the choices, copies them into the
 * job and hands it to RunJob. The table decides the fields, so the table is always settled before
 * a field is restored.
 */
#include "Kelvane.Frame.SpatialJoin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"

namespace kelvane {

// FTables is constructed on ComboBoxTable, so the box has to exist in the initialiser list
// already. This relies on the header declaring ComboBoxTable before FTables, because members are
// initialised in that order. The box gets its real parent further down.
TFrameSpatialJoin::TFrameSpatialJoin(QWidget* AParent)
    : TKelvaneFrame(AParent), ComboBoxTable(new QComboBox(this)), FTables(ComboBoxTable) {
    setObjectName("TFrameSpatialJoin");
    auto* top = new QGridLayout(this);

    auto* input = new QGroupBox("Point Input", this);
    input->setObjectName("GroupBoxPointInput");
    auto* inputLayout = new QGridLayout(input);
    ComboBoxTable->setParent(input);
    ComboBoxTable->setObjectName("ComboBoxTable");
    ComboBoxIDField = new QComboBox(input);
    ComboBoxIDField->setObjectName("ComboBoxIDField");
    ComboBoxStreetNameField = new QComboBox(input);
    ComboBoxStreetNameField->setObjectName("ComboBoxStreetNameField");
    AddLabeled(inputLayout, 0, "LabelTable", "Table", ComboBoxTable);
    AddLabeled(inputLayout, 1, "LabelIDField", "ID Field", ComboBoxIDField);
    AddLabeled(inputLayout, 2, "LabelStreetNameField", "Street Name Field (optional)", ComboBoxStreetNameField);
    inputLayout->setColumnStretch(1, 1);
    top->addWidget(input, 0, 0);

    auto* options = new QGroupBox("Options", this);
    options->setObjectName("GroupBoxOptions");
    auto* optionsLayout = new QGridLayout(options);
    CheckBoxMatchStreetname = new QCheckBox(MatchStreetNameCaption, options);
    CheckBoxMatchStreetname->setObjectName("CheckBoxMatchStreetname");
    optionsLayout->addWidget(CheckBoxMatchStreetname, 0, 0);
    top->addWidget(options, 1, 0);

    // The folder is passed as a function because no network is bound yet at this point; it is read
    // when the row asks for it.
    const TOutputRow row = AddOutputRow(this, [this] { return FNetwork.FolderPath(); });
    EditFolder = row.EditFolder;
    SpeedButtonFolder = row.SpeedButtonFolder;
    ButtonExecute = row.ButtonExecute;
    top->addWidget(row.Panel, 2, 0);
    top->setRowStretch(3, 1);

    connect(ButtonExecute, &QPushButton::clicked, this, [this] { ButtonExecuteClick(); });
    // activated is sent only when the user picks an entry. Code that selects a table must call
    // ComboBoxTableChange itself, as RefreshTables does.
    connect(ComboBoxTable, &QComboBox::activated, this, [this] { ComboBoxTableChange(); });
}

// The network is set first because RefreshTables reads it to enable the street name box.
void TFrameSpatialJoin::UpdateView(TNetworkNode& ANetwork) {
    FNetwork.Set(ANetwork);
    RefreshTables();
    const TKelvaneNetwork* n = FNetwork.Network();
    CheckBoxMatchStreetname->setEnabled(n && n->IsRoadNameOpen);
    // A tick left from an earlier network would make Execute insist on a street name field that
    // this page may not offer.
    if (!CheckBoxMatchStreetname->isEnabled()) CheckBoxMatchStreetname->setChecked(false);
    if (n) EditFolder->setText(DefaultOutput(*n, "spatialjoin"));
}

void TFrameSpatialJoin::RefreshData() {
    TKelvaneFrame::RefreshData();
    RefreshTables();
}

// Refills the boxes and restores the choices by text, since a table may have moved to another
// position or gone. The three texts are read before anything is cleared.
void TFrameSpatialJoin::RefreshTables() {
    const QString table = ComboBoxTable->currentText();
    const QString idField = ComboBoxIDField->currentText(), streetField = ComboBoxStreetNameField->currentText();
    ComboBoxIDField->clear();
    ComboBoxStreetNameField->clear();
    FTables.Fill(LocatePointTables());
    if (!table.isEmpty()) {
        // The fields are loaded for the restored table first, otherwise the two field names below
        // would have no entries to match.
        if (SelectText(ComboBoxTable, table)) ComboBoxTableChange();
        else ComboBoxTable->setCurrentIndex(0);
        SelectText(ComboBoxIDField, idField);
        SelectText(ComboBoxStreetNameField, streetField);
    }
    // A street name compares with the network's road names, which must be
    // open to be looked up.
    const TKelvaneNetwork* n = FNetwork.Network();
    ComboBoxStreetNameField->setEnabled(n && n->RoadNameCount() > 0 && n->IsRoadNameOpen);
}

void TFrameSpatialJoin::ComboBoxTableChange() {
    if (ComboBoxTable->count() == 0) return;
    // Cleared before the table is looked up, so an entry without a table leaves no fields of the
    // previous one.
    ComboBoxIDField->clear();
    ComboBoxStreetNameField->clear();
    if (const TKelvaneTablePtr t = FTables.Selected()) {
        FillFieldBox(ComboBoxIDField, *t);
        FillFieldBox(ComboBoxStreetNameField, *t);
    }
}

// The first test that fails ends the run with its message, before any job is started.
void TFrameSpatialJoin::ButtonExecuteClick() {
    TKelvaneNetwork* n = FNetwork.Network();
    if (!n || !FNetwork.ActiveVehicle()) return Refuse(MsgNoActiveVehicleJoin);
    const TKelvaneTablePtr table = FTables.Selected();
    if (!table) return Refuse(MsgTableMustBeSelected);
    if (ComboBoxIDField->isEnabled() && NoChoice(ComboBoxIDField)) return Refuse(MsgIDFieldMustBeSelected);
    // A street field counts only while its box is enabled; otherwise the job gets an empty name.
    const bool street = ComboBoxStreetNameField->isEnabled() && !NoChoice(ComboBoxStreetNameField);
    if (CheckBoxMatchStreetname->isChecked() && !street) return Refuse(MsgStreetFieldMustBeSelected);
    auto job = std::make_unique<TKelvaneSpatialJoin>(*n);
    job->FTable = table;
    // A differing projection is only a warning: the join goes on.
    if (!n->CheckProjection(*table)) GetPrompts().ShowWarning(MsgJoinProjection);
    job->FField = ComboBoxIDField->currentText().toStdString();
    job->FStreetNameField = street ? ComboBoxStreetNameField->currentText().toStdString() : std::string();
    job->FMatchStreetName = CheckBoxMatchStreetname->isChecked();
    // The path is completed with the network's folder first, so the name that is checked is the
    // one the job writes to.
    job->FOutput = OutputPathIn(EditFolder->text().toStdString(), FNetwork.FolderPath());
    if (const std::string e = CheckOutputName(job->FOutput); !e.empty()) return Refuse(e);
    RunJob(*job, MsgJoinFileGenerated, MsgJoinFileGeneratedPartially);
}

}  // namespace kelvane
