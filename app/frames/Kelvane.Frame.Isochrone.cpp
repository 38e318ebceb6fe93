/*
 * Lets the user set up an isochrone calculation for a network and start it. UpdateView binds a
 * network and fills the controls from its stored isochrone settings; changes to options and steps
 * then go back through SaveSettings, which also writes the configuration. The chosen method
 * decides which controls are enabled, and Execute relies on those enabled states to know whether
 * an ID field is needed. Execute checks the inputs one after another, copies them into a job and
 * runs it, stopping at the first refusal. UpdateView has to come first, since without a network
 * nothing is saved or run.
 */
#include "Kelvane.Frame.Isochrone.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>
#include <memory>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.Config.h"
#include "Kelvane.Format.h"
#include "Kelvane.Frame.Layout.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.StepOrder.h"
#include "foundation/tarnex_format.h"

namespace kelvane {

namespace {

// A step must be a positive number that the calculator's steps (32-bit
// floats) can hold.
std::optional<float> ReadStep(const QString& AText) {
    // Written as !(v > 0) so that zero, negative values and NaN all fail the one test. The upper
    // bound is tested before the cast, because converting a double beyond the range of float is
    // undefined: 1e39 is refused here, not turned into a float.
    const std::optional<double> v = ReadTypedNumber(AText);
    if (!v || !(*v > 0) || *v > FLT_MAX) return std::nullopt;
    return static_cast<float>(*v);
}

bool In(int AMethod, std::initializer_list<int> AMethods) {
    for (const int m : AMethods)
        if (m == AMethod) return true;
    return false;
}

}  // namespace

// Builds the controls first and connects their signals last, so the initial values set here
// trigger no save. ComboBoxTable is created in the initializer list because FTables takes it
// there; it moves into the Input group further down.
TFrameIsochrone::TFrameIsochrone(QWidget* AParent)
    : TKelvaneFrame(AParent), ComboBoxTable(new QComboBox(this)), FTables(ComboBoxTable) {
    setObjectName("TFrameIsochrone");
    auto* top = new QGridLayout(this);

    // Method.
    auto* method = new QGroupBox("Method", this);
    method->setObjectName("GroupBoxCalculation");
    auto* methodLayout = new QVBoxLayout(method);
    RadioGroupCalculation = new QButtonGroup(this);
    RadioGroupCalculation->setObjectName("RadioGroupCalculation");
    // The button's id is its index, and that id is the method number used throughout: by Method,
    // by the lists in UpdateMethodControls and as the job's FCalculation. Reordering the captions
    // without changing those would enable the wrong controls.
    for (int i = 0; i < 8; ++i) {
        auto* b = new QRadioButton(IsochroneMethodCaptions[i], method);
        b->setObjectName(QString("RadioButtonMethod%1").arg(i));
        RadioGroupCalculation->addButton(b, i);
        methodLayout->addWidget(b);
    }
    // With one button checked from the start, the exclusive group keeps exactly one checked, so
    // Method returns 0 to 7.
    RadioGroupCalculation->button(2)->setChecked(true);
    auto* label4 = new QLabel("(*) = One table as output per input record", method);
    label4->setObjectName("Label4");
    auto* label7 = new QLabel("(+) = Node based (less accurate)", method);
    label7->setObjectName("Label7");
    methodLayout->addSpacing(6);
    methodLayout->addWidget(label4);
    methodLayout->addWidget(label7);
    methodLayout->addStretch();
    top->addWidget(method, 0, 0, 3, 1);

    // Input.
    auto* input = new QGroupBox("Input", this);
    input->setObjectName("GroupBoxInput");
    auto* inputLayout = new QGridLayout(input);
    ComboBoxTable->setParent(input);
    ComboBoxTable->setObjectName("ComboBoxTable");
    ComboBoxField = new QComboBox(input);
    ComboBoxField->setObjectName("ComboBoxField");
    AddLabeled(inputLayout, 0, "LabelTable", "Table", ComboBoxTable);
    LabelField = AddLabeled(inputLayout, 1, "LabelField", "ID Field", ComboBoxField);
    inputLayout->setColumnStretch(1, 1);
    top->addWidget(input, 0, 1, 1, 2);

    // Steps.
    GroupBoxSteps = new QGroupBox("Steps", this);
    GroupBoxSteps->setObjectName("GroupBoxSteps");
    auto* stepsLayout = new QGridLayout(GroupBoxSteps);
    ListBoxSteps = new QListWidget(GroupBoxSteps);
    ListBoxSteps->setObjectName("ListBoxSteps");
    EditStep = new QLineEdit(GroupBoxSteps);
    EditStep->setObjectName("EditStep");
    ButtonAdd = new QPushButton("Add", GroupBoxSteps);
    ButtonAdd->setObjectName("ButtonAdd");
    ButtonDelete = new QPushButton("Delete", GroupBoxSteps);
    ButtonDelete->setObjectName("ButtonDelete");
    ButtonDelete->setEnabled(false);
    stepsLayout->addWidget(ListBoxSteps, 0, 0, 5, 1);
    auto* labelStep = new QLabel("Step", GroupBoxSteps);
    labelStep->setObjectName("LabelStep");
    labelStep->setBuddy(EditStep);
    stepsLayout->addWidget(labelStep, 0, 1);
    stepsLayout->addWidget(EditStep, 1, 1);
    stepsLayout->addWidget(ButtonAdd, 2, 1);
    stepsLayout->addWidget(ButtonDelete, 3, 1);
    // The list spans rows 0 to 4, and the empty row 4 beside it takes the spare height, which
    // keeps the edit and its buttons together at the top.
    stepsLayout->setRowStretch(4, 1);
    top->addWidget(GroupBoxSteps, 1, 1);

    // Options.
    auto* options = new QGroupBox("Options", this);
    options->setObjectName("GroupBoxOptions");
    auto* optionsLayout = new QGridLayout(options);
    CheckBoxKeepIslands = new QCheckBox("Keep Islands", options);
    CheckBoxKeepIslands->setObjectName("CheckBoxKeepIslands");
    CheckBoxKeepHoles = new QCheckBox("Keep Holes", options);
    CheckBoxKeepHoles->setObjectName("CheckBoxKeepHoles");
    CheckBoxDoughnut = new QCheckBox("Doughnut", options);
    CheckBoxDoughnut->setObjectName("CheckBoxDoughnut");
    CheckBoxSmoothing = new QCheckBox("Smoothing", options);
    CheckBoxSmoothing->setObjectName("CheckBoxSmoothing");
    EditAddNodes = new QLineEdit(options);
    EditAddNodes->setObjectName("EditAddNodes");
    EditAddNodes->setToolTip("Max distance (km) between nodes");
    SpinEditAngle = new QSpinBox(options);
    SpinEditAngle->setObjectName("SpinEditAngle");
    // The spin box clamps whatever it is given: a stored angle of 60 would show as 45, and the
    // next SaveSettings would store 45.
    SpinEditAngle->setRange(0, 45);
    SpinEditAngle->setValue(0);
    SpinEditAngle->setToolTip("In degrees, 0-45");
    optionsLayout->addWidget(CheckBoxKeepIslands, 0, 0, 1, 2);
    optionsLayout->addWidget(CheckBoxKeepHoles, 1, 0, 1, 2);
    optionsLayout->addWidget(CheckBoxDoughnut, 2, 0, 1, 2);
    optionsLayout->addWidget(CheckBoxSmoothing, 3, 0, 1, 2);
    LabelAddNodes = AddLabeled(optionsLayout, 4, "LabelAddNodes", "Add Nodes", EditAddNodes);
    LabelAngle = AddLabeled(optionsLayout, 5, "LabelAngle", "Angle", SpinEditAngle);
    optionsLayout->setRowStretch(6, 1);
    top->addWidget(options, 1, 2);

    // The folder is passed as a function, not a value, because the page has no network yet;
    // UpdateView sets it later and may set another one.
    const TOutputRow row = AddOutputRow(this, [this] { return FNetwork.FolderPath(); });
    EditFolder = row.EditFolder;
    SpeedButtonFolder = row.SpeedButtonFolder;
    ButtonExecute = row.ButtonExecute;
    top->addWidget(row.Panel, 2, 1, 1, 2);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(2, 1);
    top->setRowStretch(3, 1);

    // ComboBoxTable is made first (its pick list holds it): Tab follows the
    // layout, not the making.
    SetTabOrder({RadioGroupCalculation->button(0), RadioGroupCalculation->button(1), RadioGroupCalculation->button(2),
                 RadioGroupCalculation->button(3), RadioGroupCalculation->button(4), RadioGroupCalculation->button(5),
                 RadioGroupCalculation->button(6), RadioGroupCalculation->button(7), ComboBoxTable, ComboBoxField,
                 ListBoxSteps, EditStep, ButtonAdd, ButtonDelete, CheckBoxKeepIslands, CheckBoxKeepHoles,
                 CheckBoxDoughnut, CheckBoxSmoothing, EditAddNodes, SpinEditAngle, EditFolder, SpeedButtonFolder,
                 ButtonExecute});

    // One filter serves both edits and is owned by the page. The texts are still parsed where they
    // are used, in ButtonAddClick and ButtonExecuteClick.
    auto* keys = new TNumberKeyFilter(this);
    EditStep->installEventFilter(keys);
    EditAddNodes->installEventFilter(keys);

    // clicked, activated and idClicked fire on user action only, while textChanged and
    // valueChanged also fire when the program sets a value. The latter two are why UpdateView has
    // to hold back SaveSettings through FStart.
    connect(ButtonExecute, &QPushButton::clicked, this, [this] { ButtonExecuteClick(); });
    connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
    // Enter in the Step box adds the step, as the button beside it does.
    connect(EditStep, &QLineEdit::returnPressed, this, [this] { ButtonAddClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ListBoxSteps, &QListWidget::itemSelectionChanged, this, [this] { ListBoxStepsClick(); });
    connect(ComboBoxTable, &QComboBox::activated, this, [this] { ComboBoxTableChange(); });
    connect(ComboBoxField, &QComboBox::activated, this, [this] { SaveSettings(); });
    connect(RadioGroupCalculation, &QButtonGroup::idClicked, this, [this] { RadioGroupCalculationClick(); });
    for (QCheckBox* c : {CheckBoxKeepIslands, CheckBoxKeepHoles, CheckBoxDoughnut, CheckBoxSmoothing})
        connect(c, &QCheckBox::clicked, this, [this] { SaveSettings(); });
    connect(EditAddNodes, &QLineEdit::textChanged, this, [this] { SaveSettings(); });
    connect(SpinEditAngle, &QSpinBox::valueChanged, this, [this] { SaveSettings(); });
}

int TFrameIsochrone::Method() const { return RadioGroupCalculation->checkedId(); }

void TFrameIsochrone::UpdateView(TNetworkNode& ANetwork) {
    // SaveSettings does nothing while FStart is set. Without it, restoring the table in
    // RefreshTables or setting EditAddNodes would save at once, writing the previous network's
    // angle and steps into the new network before they are read below.
    FStart = true;
    FNetwork.Set(ANetwork);
    TKelvaneNetwork* n = FNetwork.Network();
    RefreshTables();
    if (n) EditFolder->setText(DefaultOutput(*n, "isochrone"));
    UpdateMethodControls(Method());
    // Without a network the options and steps keep what they showed; only the table list, the
    // enabled states and the caption are brought up to date.
    if (n) {
        const network::TKelvaneIsochrone& iso = n->Isochrone();
        CheckBoxKeepHoles->setChecked(iso.KeepHoles);
        CheckBoxKeepIslands->setChecked(iso.KeepIslands);
        CheckBoxDoughnut->setChecked(iso.Doughnut);
        CheckBoxSmoothing->setChecked(iso.Smoothing);
        EditAddNodes->setText(QString::fromStdString(WithUserSeparator(tarnex::FloatToStrInvariant(iso.AddNodes))));
        SpinEditAngle->setValue(iso.Angle);
        // The list is emptied first because InsertStep only adds. It also sorts, so steps stored
        // as 15, 5, 10 appear as 5, 10, 15.
        ListBoxSteps->clear();
        // Kept with "."; shown as the user writes numbers.
        for (const std::string& s : iso.Steps) InsertStep(QString::fromStdString(WithUserSeparator(s)));
    }
    ListBoxStepsClick();
    UpdateStepsCaption();
    FStart = false;
}

// FStart is not set here, so restoring the selected table also runs SaveSettings, which stores
// what the controls already hold.
void TFrameIsochrone::RefreshData() {
    TKelvaneFrame::RefreshData();
    RefreshTables();
}

void TFrameIsochrone::ActiveVehicleChanged() { UpdateStepsCaption(); }

// The caption follows the active vehicle: RouteCriteria 0 gives the kilometre caption, any other
// value the minutes one. Only the caption changes, the steps are not converted, so a step of 5
// goes from 5 km to 5 minutes when the vehicle changes.
void TFrameIsochrone::UpdateStepsCaption() {
    const TKelvaneVehicle* v = FNetwork.ActiveVehicle();
    GroupBoxSteps->setTitle(!v ? "Steps" : (v->RouteCriteria != 0 ? StepsInMinutes : StepsInKm));
}

// Refills the table list and keeps the user's choice by its text, which has to be read before the
// boxes are emptied. The table comes before the field, because ComboBoxTableChange clears and
// refills the field box. A table that is gone falls back to the first item.
void TFrameIsochrone::RefreshTables() {
    const QString table = ComboBoxTable->currentText();
    const QString field = ComboBoxField->currentText();
    ComboBoxField->clear();
    FTables.Fill(LocatePointTables());
    if (!table.isEmpty()) {
        if (SelectText(ComboBoxTable, table)) ComboBoxTableChange();
        else ComboBoxTable->setCurrentIndex(0);
    }
    if (!field.isEmpty()) SelectText(ComboBoxField, field);
}

// Called by the activated signal and directly by RefreshTables, since selecting an item in code
// does not raise activated. When no table is selected, the field box stays empty.
void TFrameIsochrone::ComboBoxTableChange() {
    if (ComboBoxTable->count() > 0) {
        ComboBoxField->clear();
        if (const TKelvaneTablePtr t = FTables.Selected()) FillFieldBox(ComboBoxField, *t);
    }
    SaveSettings();
}

// Each list names the methods that use a control. Method 5, for example, enables doughnut,
// smoothing, islands and add nodes, but not holes, angle or field. Disabled controls keep their
// values, which SaveSettings still stores.
void TFrameIsochrone::UpdateMethodControls(int AMethod) {
    const bool doughnut = In(AMethod, {2, 3, 4, 5});
    CheckBoxDoughnut->setEnabled(doughnut);
    CheckBoxSmoothing->setEnabled(doughnut);
    CheckBoxKeepHoles->setEnabled(In(AMethod, {3, 4, 7}));
    const bool islands = In(AMethod, {3, 4, 5, 6, 7});
    CheckBoxKeepIslands->setEnabled(islands);
    EditAddNodes->setEnabled(islands);
    LabelAddNodes->setEnabled(islands);
    const bool angle = In(AMethod, {2, 3});
    SpinEditAngle->setEnabled(angle);
    LabelAngle->setEnabled(angle);
    const bool field = In(AMethod, {0, 1, 2, 4, 6, 7});
    ComboBoxField->setEnabled(field);
    LabelField->setEnabled(field);
}

void TFrameIsochrone::RadioGroupCalculationClick() {
    UpdateMethodControls(Method());
    SaveSettings();
}

// Copies the options and steps into the network's settings and writes them to the configuration.
// The method, table, field and output folder are not copied here.
void TFrameIsochrone::SaveSettings() {
    if (FStart) return;
    TKelvaneNetwork* n = FNetwork.Network();
    if (!n) return;
    network::TKelvaneIsochrone& iso = n->Isochrone();
    iso.KeepHoles = CheckBoxKeepHoles->isChecked();
    iso.KeepIslands = CheckBoxKeepIslands->isChecked();
    iso.Doughnut = CheckBoxDoughnut->isChecked();
    iso.Smoothing = CheckBoxSmoothing->isChecked();
    // Text that is not a number is stored as 0, which also happens halfway through typing.
    // ButtonExecuteClick therefore parses the text itself and does not rely on this value.
    iso.AddNodes = ReadTypedNumber(EditAddNodes->text()).value_or(0);
    iso.Angle = SpinEditAngle->value();
    iso.Steps.clear();
    for (int i = 0; i < ListBoxSteps->count(); ++i) iso.Steps.push_back(ListBoxSteps->item(i)->text().toStdString());
    n->SaveToConfig(GetConfig());
}

void TFrameIsochrone::InsertStep(const QString& AText) {
    // By value (5, 10, 15), after the steps of the same value.
    const std::string text = AText.toStdString();
    // Stops at the first item the new step goes before. Adding 10 to 5, 10, 15 passes 5 and 10 and
    // stops at 15, giving index 2. In an empty list, or for the largest step, the index equals
    // count() and the step is appended.
    int i = 0;
    while (i < ListBoxSteps->count() && !StepGoesBefore(text, ListBoxSteps->item(i)->text().toStdString())) ++i;
    ListBoxSteps->insertItem(i, AText);
}

// A refused step stays in the edit for correction. An accepted one is inserted as typed, without
// removing duplicates, and saved at once.
void TFrameIsochrone::ButtonAddClick() {
    if (!ReadStep(EditStep->text())) {
        Refuse(MsgInvalidStep);
        EditStep->setFocus();
        return;
    }
    InsertStep(EditStep->text());
    EditStep->clear();
    SaveSettings();
}

void TFrameIsochrone::ButtonDeleteClick() {
    // The current item can be unselected, so both are tested. Deleting a QListWidgetItem also
    // takes it out of its list.
    if (QListWidgetItem* item = ListBoxSteps->currentItem(); item && item->isSelected()) delete item;
    ListBoxStepsClick();
    SaveSettings();
}

void TFrameIsochrone::ListBoxStepsClick() { ButtonDelete->setEnabled(!ListBoxSteps->selectedItems().isEmpty()); }

void TFrameIsochrone::ButtonExecuteClick() {
    TKelvaneNetwork* n = FNetwork.Network();
    if (!n || !FNetwork.ActiveVehicle()) return Refuse(MsgNoActiveVehicle);
    const TKelvaneTablePtr table = FTables.Selected();
    if (!table) return Refuse(MsgTableMustBeSelected);
    // The box's enabled state tells whether the method needs an ID field. Methods 3 and 5 disable
    // it, so they skip both this check and the uniqueness test.
    if (ComboBoxField->isEnabled() && NoChoice(ComboBoxField)) return Refuse(MsgFieldMustBeSelected);
    // The job is owned here, so every early return below destroys it.
    auto job = std::make_unique<TKelvaneIsochrone>(*n);
    job->FTable = table;
    // A projection mismatch only warns; the calculation goes on.
    if (!n->CheckProjection(*table)) GetPrompts().ShowWarning(MsgIsochroneProjection);
    job->FField = ComboBoxField->currentText().toStdString();
    if (ComboBoxField->isEnabled()) {
        // TestUniqueness takes no arguments, so the table and field are put into the job before
        // it. Both a failed test and an exception, such as one from reading the table, end in a
        // refusal.
        try {
            if (!job->TestUniqueness()) return Refuse(job->FNotUniqueMessage);
        } catch (const std::exception& e) {
            return Refuse(MsgErrorPrefix + std::string(e.what()));
        }
    }
    const std::optional<double> addNodes = ReadTypedNumber(EditAddNodes->text());
    if (addNodes) n->Isochrone().AddNodes = *addNodes;
    if (!addNodes || *addNodes < 0) {
        // Two messages for two cases: -1 is a number but negative, while unreadable text gives no
        // number at all.
        Refuse(addNodes ? MsgNegativeAddNodes : MsgInvalidAddNodes);
        EditAddNodes->selectAll();
        EditAddNodes->setFocus();
        return;
    }
    // Saved only after the distance has passed its check, and before FAddNodes is taken from the
    // network's settings below.
    SaveSettings();
    job->FOutput = OutputPathIn(EditFolder->text().toStdString(), FNetwork.FolderPath());
    job->FKeepHoles = CheckBoxKeepHoles->isChecked();
    job->FKeepIslands = CheckBoxKeepIslands->isChecked();
    job->FDoughnut = CheckBoxDoughnut->isChecked();
    job->FSmoothing = CheckBoxSmoothing->isChecked();
    job->FAddNodes = static_cast<float>(n->Isochrone().AddNodes);
    job->FAngle = SpinEditAngle->value();
    if (ListBoxSteps->isEnabled() && ListBoxSteps->count() == 0) {
        Refuse(MsgNoStep);
        EditStep->setFocus();
        return;
    }
    for (int i = 0; i < ListBoxSteps->count(); ++i) {
        // Steps are parsed again because those loaded by UpdateView never went through the check
        // in ButtonAddClick. One unreadable step refuses the whole run.
        const std::optional<float> step = ReadStep(ListBoxSteps->item(i)->text());
        if (!step) return Refuse(MsgInvalidStep);
        job->FSteps.Add(*step);
    }
    job->FCalculation = Method();
    // CheckOutputName returns the reason for refusing, or an empty string when the name can be
    // used. It is the last check before the job runs.
    if (const std::string e = CheckOutputName(job->FOutput); !e.empty()) return Refuse(e);
    RunJob(*job, MsgFileGenerated, MsgFileGeneratedPartially);
}

}  // namespace kelvane
