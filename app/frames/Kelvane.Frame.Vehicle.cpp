/*
 * Edits the settings of one vehicle. UpdateView copies them from the vehicle into the widgets,
 * with FillFieldLists supplying the two field boxes, and ButtonSaveClick copies the widgets back
 * and notifies the node. Between the two, the user's edits live only in the widgets, and an
 * enabled Save button marks that there are some. The widgets' signals lead to Changed whether the
 * user or the code made the change, which is why UpdateView disables the button as its last step.
 */
#include "Kelvane.Frame.Vehicle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

#include "Kelvane.Connection.h"
#include "Kelvane.Frame.Columns.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeNodes.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace {

// A check box's caption is no mnemonic: names from data show their "&".
QString PlainCaption(const std::string& AText) { return QString::fromStdString(AText).replace('&', "&&"); }

// The range is set before the value because a spin box cuts a value to its present range: with
// Qt's default of 0 to 99, a value of 250 would become 99.
QSpinBox* NewSpinEdit(QWidget* AParent, const char* AName, int AMax, int AValue) {
    auto* s = new QSpinBox(AParent);
    s->setObjectName(AName);
    s->setRange(0, AMax);
    s->setValue(AValue);
    return s;
}

QCheckBox* NewCheckBox(QWidget* AParent, const char* AName, const char* ACaption) {
    auto* c = new QCheckBox(ACaption, AParent);
    c->setObjectName(AName);
    return c;
}

// Its width does not follow the names it lists (files and fields of the
// user's data), so a long one never widens the page; the open list shows
// them whole.
QComboBox* NewList(QWidget* AParent, const char* AName) {
    auto* c = new QComboBox(AParent);
    c->setObjectName(AName);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(14);
    return c;
}

// Plain text keeps a caption that comes from data, such as one containing "<b>", from being drawn
// as markup.
QLabel* NewLabel(QWidget* AParent, const QString& AText) {
    auto* l = new QLabel(AText, AParent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Clearing and refilling moves the current index, so on a connected box this counts as a change,
// and the caller must select the wanted entry afterwards.
void SetItems(QComboBox* ABox, const std::vector<std::string>& AItems) {
    ABox->clear();
    for (const auto& s : AItems) ABox->addItem(QString::fromStdString(s));
}

// The entry AText (exact, else ignoring case); AFallback when not listed.
void SelectText(QComboBox* ABox, const std::string& AText, int AFallback) {
    // The exact search comes first because entries may differ only in case: with "Speed" and
    // "SPEED" listed, "SPEED" finds the second entry, while "speed" matches neither exactly and
    // takes the first.
    const QString t = QString::fromStdString(AText);
    int i = ABox->findText(t, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0) i = ABox->findText(t, Qt::MatchFixedString);
    // The fallback is used only when the box has entries; an empty box gets -1, which means no
    // selection.
    ABox->setCurrentIndex(i >= 0 ? i : (ABox->count() > 0 ? AFallback : -1));
}

// The chosen field, empty for "<pick a field>".
std::string FieldText(const QComboBox* ABox) {
    const std::string s = ABox->currentText().toStdString();
    return s == PickAField ? std::string() : s;
}

}  // namespace

TFrameVehicle::TFrameVehicle(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameVehicle");
    // Speeds are km/h or mph: never below zero.
    constexpr int speedMax = std::numeric_limits<int32_t>::max();
    // The boxes in two columns, side by side where the page is wide enough,
    // else one under the other; Save Settings under both, at their right.
    // The block takes the width it asks for, the page's rest lies beside it.
    auto* page = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* block = new QVBoxLayout;
    row->addLayout(block);
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
    auto* columns = new TColumnsLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    right->setContentsMargins(0, 0, 0, 0);
    columns->AddColumn(left);
    columns->AddColumn(right);
    block->addLayout(columns);

    auto* props = new QGroupBox("Vehicle Properties", this);
    props->setObjectName("GroupBoxVehicle");
    auto* propsForm = new QFormLayout(props);
    EditName = new QLineEdit(props);
    EditName->setObjectName("EditName");
    propsForm->addRow(NewLabel(props, "Name"), EditName);
    left->addWidget(props);

    auto* calc = new QGroupBox("Calculation", this);
    calc->setObjectName("GroupBoxCalculation");
    auto* calcGrid = new QGridLayout(calc);
    // Both radio buttons have the same parent, which is what makes them exclude each other without
    // a button group.
    RadioButtonShortest = new QRadioButton("Shortest Route", calc);
    RadioButtonShortest->setObjectName("RadioButtonShortest");
    RadioButtonShortest->setChecked(true);
    RadioButtonFastest = new QRadioButton("Fastest Route", calc);
    RadioButtonFastest->setObjectName("RadioButtonFastest");
    // Made row by row as laid out below, which is the order of the Tab key.
    CheckBoxUseOneWay = NewCheckBox(calc, "CheckBoxUseOneWay", "Use One-way");
    // The doubled "&" is shown as a single one; alone it would mark a shortcut letter.
    CheckBoxReverseOneWay = NewCheckBox(calc, "CheckBoxReverseOneWay", "Reverse Oneway && Turn restrictions");
    CheckBoxUseTurnRestrictions = NewCheckBox(calc, "CheckBoxUseTurnRestrictions", "Use Turn Restrictions");
    CheckBoxUTurnsAllowed = NewCheckBox(calc, "CheckBoxUTurnsAllowed", "Allow U-Turns");
    // Matches the unticked "Use Turn Restrictions" box; UpdateTurnControls takes over from here.
    CheckBoxUTurnsAllowed->setEnabled(false);
    CheckBoxUseSkipLinkBit = NewCheckBox(calc, "CheckBoxUseSkipLinkBit", "Use SkipLink Bit");
    CheckBoxNoDriveThrough = NewCheckBox(calc, "CheckBoxNoDriveThrough", "Use No Drive Through Bit");
    calcGrid->addWidget(RadioButtonShortest, 0, 0);
    calcGrid->addWidget(RadioButtonFastest, 0, 1);
    calcGrid->addWidget(CheckBoxUseOneWay, 1, 0);
    calcGrid->addWidget(CheckBoxReverseOneWay, 1, 1);
    calcGrid->addWidget(CheckBoxUseTurnRestrictions, 2, 0);
    calcGrid->addWidget(CheckBoxUTurnsAllowed, 2, 1);
    calcGrid->addWidget(CheckBoxUseSkipLinkBit, 3, 0);
    calcGrid->addWidget(CheckBoxNoDriveThrough, 3, 1);
    left->addWidget(calc);

    auto* speed = new QGroupBox("Speed Profile", this);
    speed->setObjectName("GroupBoxSpeed");
    auto* speedGrid = new QGridLayout(speed);
    SpinEditMaxSpeed = NewSpinEdit(speed, "SpinEditMaxSpeed", speedMax, 0);
    speedGrid->addWidget(NewLabel(speed, "Max Speed"), 0, 0);
    speedGrid->addWidget(SpinEditMaxSpeed, 0, 1);
    speedGrid->addWidget(NewLabel(speed, "Km/h"), 0, 2);
    ComboBoxSpeedFile = NewList(speed, "ComboBoxSpeedFile");
    speedGrid->addWidget(ComboBoxSpeedFile, 1, 0, 1, 2);
    CheckBoxUseSpeedField = NewCheckBox(speed, "CheckBoxUseSpeedField", "Use a speed field");
    ComboBoxSpeedField = NewList(speed, "ComboBoxSpeedField");
    CheckBoxSpeedFieldMPH = NewCheckBox(speed, "CheckBoxSpeedFieldMPH", "Speed field is Mph");
    speedGrid->addWidget(CheckBoxUseSpeedField, 2, 0);
    speedGrid->addWidget(ComboBoxSpeedField, 2, 1);
    speedGrid->addWidget(CheckBoxSpeedFieldMPH, 2, 2);
    CheckBoxUseDurationField = NewCheckBox(speed, "CheckBoxUseDurationField", "Use duration field");
    ComboBoxDurationField = NewList(speed, "ComboBoxDurationField");
    speedGrid->addWidget(CheckBoxUseDurationField, 3, 0);
    speedGrid->addWidget(ComboBoxDurationField, 3, 1);
    CheckBoxUseOffRoad = NewCheckBox(speed, "CheckBoxUseOffRoad", "Use Offroad speed");
    // The 5 is only a starting value, replaced by the vehicle's own speed in UpdateView.
    SpinEditOffRoadSpeed = NewSpinEdit(speed, "SpinEditOffRoadSpeed", speedMax, 5);
    speedGrid->addWidget(CheckBoxUseOffRoad, 4, 0);
    speedGrid->addWidget(SpinEditOffRoadSpeed, 4, 1);
    speedGrid->addWidget(NewLabel(speed, "Km/h"), 4, 2);
    speedGrid->setColumnStretch(3, 1);
    left->addWidget(speed);
    left->addStretch(1);

    auto* avoid = new QGroupBox("Avoid", this);
    avoid->setObjectName("GroupBoxAvoid");
    auto* avoidGrid = new QGridLayout(avoid);
    // The array counts from 0 and the bits from 1. The boxes fill two columns of four from top to
    // bottom: k = 5 is bit 6, in row 1 of column 1.
    for (int k = 0; k < 8; ++k) {
        const std::string name = "Limit4Bit" + std::to_string(k + 1);
        Limit4Bit[static_cast<size_t>(k)] = NewCheckBox(avoid, name.c_str(), UnusedAvoidBit);
        avoidGrid->addWidget(Limit4Bit[static_cast<size_t>(k)], k % 4, k / 4);
    }
    right->addWidget(avoid);

    auto* limits = new QGroupBox("Limit Scalar Values", this);
    limits->setObjectName("GroupBoxLimits");
    auto* limitsForm = new QFormLayout(limits);
    // Index i stands for limit i + 1. The captions are kept as members because UpdateView replaces
    // them with the network's own names.
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        LimitCaption[static_cast<size_t>(i)] = NewLabel(limits, QString::fromStdString("Limit " + n));
        LimitCaption[static_cast<size_t>(i)]->setObjectName(QString::fromStdString("Limit" + n + "Caption"));
        SpinEditLimit[static_cast<size_t>(i)] =
            NewSpinEdit(limits, ("SpinEditLimit" + n).c_str(), VehicleLimitMax, 0);
        limitsForm->addRow(LimitCaption[static_cast<size_t>(i)], SpinEditLimit[static_cast<size_t>(i)]);
    }
    right->addWidget(limits);
    right->addStretch(1);

    ButtonSave = new QPushButton("Save Settings", this);
    ButtonSave->setObjectName("ButtonSave");
    ButtonSave->setEnabled(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ButtonSave);
    block->addLayout(bottom);

    // The signals are connected after the widgets have their starting values, so building the page
    // does not count as a change.
    const auto changed = [this] { Changed(); };
    connect(EditName, &QLineEdit::textChanged, this, changed);
    // Switching the route toggles both buttons and calls Changed twice, which does no harm because
    // it only enables Save.
    for (QRadioButton* r : {RadioButtonShortest, RadioButtonFastest}) connect(r, &QRadioButton::toggled, this, changed);
    for (QCheckBox* c : {CheckBoxUseSkipLinkBit, CheckBoxUTurnsAllowed, CheckBoxNoDriveThrough,
                         CheckBoxReverseOneWay, CheckBoxSpeedFieldMPH, CheckBoxUseOffRoad})
        connect(c, &QCheckBox::toggled, this, changed);
    for (QCheckBox* c : Limit4Bit) connect(c, &QCheckBox::toggled, this, changed);
    for (QSpinBox* s : {SpinEditMaxSpeed, SpinEditOffRoadSpeed}) connect(s, &QSpinBox::valueChanged, this, changed);
    for (QSpinBox* s : SpinEditLimit) connect(s, &QSpinBox::valueChanged, this, changed);
    for (QComboBox* c : {ComboBoxSpeedFile, ComboBoxSpeedField, ComboBoxDurationField})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    // These two also decide which other boxes can be used, so the controls are updated before the
    // change is noted.
    for (QCheckBox* c : {CheckBoxUseOneWay, CheckBoxUseTurnRestrictions})
        connect(c, &QCheckBox::toggled, this, [this] {
            UpdateTurnControls();
            Changed();
        });
    for (QCheckBox* c : {CheckBoxUseSpeedField, CheckBoxUseDurationField})
        connect(c, &QCheckBox::toggled, this, [this] {
            UpdateFieldControls();
            Changed();
        });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
}

// Called for changes made by code as well as by the user; whoever fills the widgets has to disable
// Save again afterwards.
void TFrameVehicle::Changed() { ButtonSave->setEnabled(true); }

// U-turns can be chosen only with turn restrictions on; the reverse option needs one-way on and
// turn restrictions off. With both ticked, U-turns are enabled and reverse is disabled. Only the
// availability changes, not the ticks.
void TFrameVehicle::UpdateTurnControls() {
    CheckBoxUTurnsAllowed->setEnabled(CheckBoxUseTurnRestrictions->isChecked());
    CheckBoxReverseOneWay->setEnabled(CheckBoxUseOneWay->isChecked() && !CheckBoxUseTurnRestrictions->isChecked());
}

// The field list and the Mph box depend on the speed tick, the duration list on its own tick; the
// two groups are independent of each other.
void TFrameVehicle::UpdateFieldControls() {
    ComboBoxSpeedField->setEnabled(CheckBoxUseSpeedField->isChecked());
    CheckBoxSpeedFieldMPH->setEnabled(CheckBoxUseSpeedField->isChecked());
    ComboBoxDurationField->setEnabled(CheckBoxUseDurationField->isChecked());
}

// A node without a vehicle leaves the page as it was, still bound to the vehicle shown before.
// Otherwise the node is stored first, because FillFieldLists reads the vehicle through it.
void TFrameVehicle::UpdateView(TVehicleNode& AVehicle) {
    if (!AVehicle.Vehicle()) return;
    FVehicle = &AVehicle;
    FVehicleAlive = AVehicle.Alive();
    TKelvaneVehicle& v = *AVehicle.Vehicle();
    TKelvaneNetwork& n = *v.Network();

    EditName->setText(QString::fromStdString(v.Name));
    SpinEditMaxSpeed->setValue(v.MaxSpeed);
    (v.RouteCriteria != 0 ? RadioButtonFastest : RadioButtonShortest)->setChecked(true);

    CheckBoxUseOneWay->setChecked(v.UseOneWay);
    CheckBoxReverseOneWay->setChecked(v.Reverse);
    CheckBoxUseTurnRestrictions->setChecked(v.UseTurnRestrictions);
    CheckBoxUTurnsAllowed->setChecked(v.UTurnAllowed);
    // Called directly because toggled is sent only when a tick really changes; a vehicle with the
    // same ticks as the last one would send none.
    UpdateTurnControls();
    CheckBoxUseSkipLinkBit->setChecked(v.UseSkipLinkBit);
    CheckBoxNoDriveThrough->setChecked(v.NoDriveThrough);

    std::vector<std::string> files;
    n.RetrieveSPDFiles(files);
    // A vehicle without a speed file (every class at the default speed)
    // shows an empty entry, not a file it does not use; saving keeps it so.
    if (v.SpeedFile.empty()) files.insert(files.begin(), std::string());
    SetItems(ComboBoxSpeedFile, files);
    SelectText(ComboBoxSpeedFile, v.SpeedFile, 0);

    CheckBoxUseSpeedField->setChecked(v.UseSpeedField);
    CheckBoxSpeedFieldMPH->setChecked(v.SpeedFieldMPH);
    CheckBoxUseDurationField->setChecked(v.UseDurationField);
    CheckBoxUseOffRoad->setChecked(v.UseOffRoad);
    SpinEditOffRoadSpeed->setValue(v.OffRoadSpeed);

    for (int32_t k = 1; k <= 8; ++k) {
        QCheckBox* box = Limit4Bit[static_cast<size_t>(k - 1)];
        // An empty name means that the network does not use this bit: its box shows the standard
        // text, unticked and disabled. Bit k lies at index k - 1.
        const std::string& name = n.GetLimitBit(1, k);
        box->setText(name.empty() ? QString(UnusedAvoidBit) : PlainCaption(name));
        box->setEnabled(!name.empty());
        box->setChecked(!name.empty() && v.GetAvoid(1, k));
    }

    // The network says which limits exist and what they are called, the vehicle supplies the
    // values. The three arrays share one index, so their order must stay the same.
    const bool has[3] = {n.Limit1, n.Limit2, n.Limit3};
    const int32_t values[3] = {v.Limit1, v.Limit2, v.Limit3};
    const std::string* captions[3] = {&n.Limit1Caption, &n.Limit2Caption, &n.Limit3Caption};
    for (size_t i = 0; i < 3; ++i) {
        // A limit the network does not have is disabled but still gets the vehicle's value, which
        // saving then writes back.
        SpinEditLimit[i]->setEnabled(has[i]);
        SpinEditLimit[i]->setValue(values[i]);
        // Without a caption the limit is numbered from 1, so index 0 reads "Limit 1".
        LimitCaption[i]->setText(captions[i]->empty() ? QString("Limit %1").arg(i + 1)
                                                      : QString::fromStdString(*captions[i]));
    }

    FillFieldLists();
    UpdateFieldControls();
    // Has to come last: filling the widgets above has called Changed and may have enabled the
    // button, although the user has edited nothing.
    ButtonSave->setEnabled(false);
}

// Fills the two field boxes from the network's table, or from the vehicle's own field names when
// there is no table. FVehicle is used without a test, so UpdateView must have bound the node
// before.
void TFrameVehicle::FillFieldLists() {
    TKelvaneVehicle& v = *FVehicle->Vehicle();
    TKelvaneNetwork& n = *v.Network();
    TKelvaneTablePtr table;
    // A table that cannot be had is logged and then treated as absent, so the rest of the vehicle
    // can still be shown and edited.
    try {
        table = n.Table();
        if (!table) {
            std::vector<std::string> unused;
            n.RetrieveTableFields(unused);  // logs the missing table
        }
    } catch (const std::exception& e) {
        GetLog().LogException(e);
    }
    std::vector<std::string> fields;
    if (table) {
        // The table is scanned here only if that has not been done yet, ahead of the record count
        // taken below.
        if (!table->Scanned) table->Scan();
        // The -1 stays when the link count cannot be read, and a table with zero or more records
        // never equals it, so the sizes then count as different.
        int32_t links = -1;
        try {
            // An active network is asked for its own count; otherwise the figure in its
            // configuration is used, so the network need not be open.
            links = n.Active() ? n.Network().LinkCount() : n.TarnexConfig().LinkCount;
        } catch (const std::exception& e) {
            GetLog().LogException(e);
        }
        // The fields are accepted only for a table with exactly as many records as the network has
        // links: 5000 records against 4998 links is a mismatch.
        const bool sameSize = table->RecordCount(true) == links;
        if (v.UseSpeedField && !sameSize) {
            GetPrompts().ShowWarning(SpeedFieldSizeDiffers);
            v.UseSpeedField = false;
        }
        if (v.UseDurationField && !sameSize) {
            GetPrompts().ShowWarning(DurationFieldSizeDiffers);
            v.UseDurationField = false;
        }
        n.RetrieveTableFields(fields);
    }
    // Without the table the lists still offer the vehicle's own fields, so
    // saving the page keeps them.
    const auto fill = [&](QComboBox* ABox, const std::string& AField) {
        if (table) SetItems(ABox, fields);
        else {
            // A vehicle with the field "SPEED" gets two entries, the placeholder and "SPEED", and
            // the latter is selected. With no field set, the placeholder stands alone.
            std::vector<std::string> own{PickAField};
            if (!AField.empty()) own.push_back(AField);
            SetItems(ABox, own);
        }
        // A field that is not in the list falls back to the first entry.
        SelectText(ABox, AField, 0);
    };
    fill(ComboBoxSpeedField, v.SpeedField);
    fill(ComboBoxDurationField, v.DurationField);
}

// Copies the widgets into the vehicle and tells its node. The alive flag is tested before the bare
// node pointer is followed; with no node bound, or one that is gone, nothing happens.
void TFrameVehicle::ButtonSaveClick() {
    if (!FVehicle || !FVehicleAlive.lock()) return;
    TKelvaneVehicle& v = *FVehicle->Vehicle();
    TKelvaneNetwork& n = *v.Network();
    v.Name = EditName->text().toStdString();
    v.MaxSpeed = SpinEditMaxSpeed->value();
    // UpdateView shows any non-zero criterion as Fastest, so a stored 2 would come back as 1.
    v.RouteCriteria = RadioButtonShortest->isChecked() ? 0 : 1;
    v.UseOneWay = CheckBoxUseOneWay->isChecked();
    v.Reverse = CheckBoxReverseOneWay->isChecked();
    v.UseTurnRestrictions = CheckBoxUseTurnRestrictions->isChecked();
    v.UTurnAllowed = CheckBoxUTurnsAllowed->isChecked();
    v.UseSkipLinkBit = CheckBoxUseSkipLinkBit->isChecked();
    v.NoDriveThrough = CheckBoxNoDriveThrough->isChecked();
    // The empty entry that UpdateView adds for a vehicle without a speed file comes back as an
    // empty name.
    v.SpeedFile = ComboBoxSpeedFile->currentText().toStdString();
    v.UseSpeedField = CheckBoxUseSpeedField->isChecked();
    v.SpeedFieldMPH = CheckBoxSpeedFieldMPH->isChecked();
    v.UseDurationField = CheckBoxUseDurationField->isChecked();
    // FieldText turns the placeholder back into an empty name, so its wording is not stored as a
    // field.
    v.DurationField = FieldText(ComboBoxDurationField);
    v.UseOffRoad = CheckBoxUseOffRoad->isChecked();
    v.OffRoadSpeed = SpinEditOffRoadSpeed->value();
    v.SpeedField = FieldText(ComboBoxSpeedField);
    // Bits without a name are skipped. Their boxes are always shown unticked, so writing them back
    // would clear whatever the vehicle has stored there.
    for (int32_t k = 1; k <= 8; ++k)
        if (!n.GetLimitBit(1, k).empty()) v.SetVoid(1, k, Limit4Bit[static_cast<size_t>(k - 1)]->isChecked());
    v.Limit1 = SpinEditLimit[0]->value();
    v.Limit2 = SpinEditLimit[1]->value();
    v.Limit3 = SpinEditLimit[2]->value();
    // This is the node's Changed, not the page's. It comes after the last assignment, so the node
    // is told only once the vehicle holds the full set of new values.
    FVehicle->Changed();
    // Reached only when the node's Changed returns normally; if it throws, the button stays
    // enabled and the user can save again.
    ButtonSave->setEnabled(false);
}

}  // namespace kelvane
