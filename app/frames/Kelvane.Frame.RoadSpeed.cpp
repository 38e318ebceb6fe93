/*
 * Shows one road-class speed file and writes the user's changes back to it. UpdateView binds a
 * node, LoadSpeedFile puts its file into FLink, and RefreshClassList fills the list from FLink.
 * The handlers take the class from SelectedIndex, change FLink and call Save directly, so there is
 * no separate save step. FLink is null until a file has been loaded, and the handlers that would
 * write return at once in that state.
 */
#include "Kelvane.Frame.RoadSpeed.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <array>
#include <utility>
#include <vector>

#include "Kelvane.Dialogs.RoadClassification.h"
#include "Kelvane.Dialogs.RoadDescription.h"
#include "Kelvane.KeyboardReturn.h"
#include "Kelvane.Link.h"
#include "Kelvane.Network.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

namespace {

QPushButton* NewButton(QWidget* AParent, const char* AName, const char* ACaption) {
    auto* b = new QPushButton(ACaption, AParent);
    b->setObjectName(AName);
    return b;
}

}  // namespace

TFrameRoadSpeed::TFrameRoadSpeed(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameRoadSpeed");
    auto* page = new QVBoxLayout(this);
    auto* group = new QGroupBox("Road Speeds", this);
    group->setObjectName("GroupBoxRoadSpeeds");
    auto* grid = new QGridLayout(group);

    grid->addWidget(new QLabel("Road Class - Description", group), 0, 0, 1, 2);
    ListBoxClasses = new QListWidget(group);
    ListBoxClasses->setObjectName("ListBoxClasses");
    ListBoxClasses->setMinimumSize(320, 260);
    grid->addWidget(ListBoxClasses, 1, 0, 1, 2);

    auto* buttons = new QVBoxLayout;
    ButtonRSAdd = NewButton(group, "ButtonRSAdd", "Add");
    ButtonRSEdit = NewButton(group, "ButtonRSEdit", "Edit");
    ButtonRSDelete = NewButton(group, "ButtonRSDelete", "Delete");
    // With no file loaded there is nothing to add to, edit or delete.
    for (QPushButton* b : {ButtonRSAdd, ButtonRSEdit, ButtonRSDelete}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 2);

    grid->addWidget(new QLabel("Speed", group), 2, 0);
    EditSpeed = new QLineEdit(group);
    EditSpeed->setObjectName("EditSpeed");
    // Digits only; nine of them always make an integer.
    EditSpeed->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), EditSpeed));
    EditSpeed->setMaximumWidth(120);
    grid->addWidget(EditSpeed, 2, 1, Qt::AlignLeft);

    auto* unit = new QGroupBox(group);
    unit->setObjectName("RadioGroupSpeedUnit");
    auto* unitLayout = new QHBoxLayout(unit);
    RadioButtonKmh = new QRadioButton("Km/h", unit);
    RadioButtonKmh->setObjectName("RadioButtonKmh");
    RadioButtonKmh->setChecked(true);
    RadioButtonMph = new QRadioButton("Mph", unit);
    RadioButtonMph->setObjectName("RadioButtonMph");
    unitLayout->addWidget(RadioButtonKmh);
    unitLayout->addWidget(RadioButtonMph);
    // The group joins both buttons under one idClicked signal; the ids 0 and 1 are not read here,
    // since the handler asks RadioButtonMph instead.
    RadioGroupSpeedUnit = new QButtonGroup(this);
    RadioGroupSpeedUnit->addButton(RadioButtonKmh, 0);
    RadioGroupSpeedUnit->addButton(RadioButtonMph, 1);
    grid->addWidget(unit, 3, 0, 1, 2, Qt::AlignLeft);

    auto* verify = new QHBoxLayout;
    verify->addWidget(new QLabel("Verify Classes Against Network:", group));
    ButtonVerify = NewButton(group, "ButtonVerify", "Verify");
    verify->addWidget(ButtonVerify);
    verify->addStretch(1);
    grid->addLayout(verify, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    page->addWidget(group);
    page->addStretch(1);

    // The signal comes for mouse and keyboard alike, so moving through the list with the arrow
    // keys also updates the speed.
    connect(ListBoxClasses, &QListWidget::itemSelectionChanged, this, [this] { ListBoxClassesClick(); });
    // Only what the user types is a change; showing a speed is none.
    connect(EditSpeed, &QLineEdit::textEdited, this, [this] { EditSpeedChange(); });
    // idClicked comes from a user's click and not from setChecked, so RefreshClassList can show
    // the file's unit without causing a write.
    connect(RadioGroupSpeedUnit, &QButtonGroup::idClicked, this, [this] { RadioGroupSpeedUnitClick(); });
    connect(ButtonRSAdd, &QPushButton::clicked, this, [this] { ButtonRSAddClick(); });
    connect(ButtonRSEdit, &QPushButton::clicked, this, [this] { ButtonRSEditClick(); });
    connect(ButtonRSDelete, &QPushButton::clicked, this, [this] { ButtonRSDeleteClick(); });
    connect(ButtonVerify, &QPushButton::clicked, this, [this] { ButtonVerifyClick(); });
}

TFrameRoadSpeed::~TFrameRoadSpeed() = default;

// The node and its alive flag must be stored before LoadSpeedFile, which reaches the network
// through them. A failure while loading leaves through here, with the list already emptied.
void TFrameRoadSpeed::UpdateView(TRoadSpeedNode& ARoadSpeed) {
    FSpeedRoad = &ARoadSpeed;
    FSpeedRoadAlive = ARoadSpeed.Alive();
    LoadSpeedFile(ARoadSpeed.SPDFile());
    // RefreshClassList tries to keep the row that was selected for the previous file; a newly
    // shown file starts at its first class instead.
    if (ListBoxClasses->count() > 0) {
        ListBoxClasses->setCurrentRow(0);
        ShowSelectedSpeed();
    }
    // An empty file sends no selection signal, so the buttons are set here or Edit would keep its
    // state from the file shown before.
    EnableEditDelete();
}

// FSpeedRoad is a bare pointer that may outlive its node, so the alive flag is tested before the
// pointer is followed. The result is null when no node was bound, the node is gone, or it has no
// network node; callers must expect that.
TKelvaneNetwork* TFrameRoadSpeed::Network() const {
    const auto alive = FSpeedRoadAlive.lock();
    if (!FSpeedRoad || !alive || !*alive || !FSpeedRoad->NetworkNode()) return nullptr;
    return FSpeedRoad->NetworkNode()->Network();
}

// Qt can have a current item that is not selected, so both are tested. The result is the class
// number stored with the line, not the row: with classes 0, 3 and 7 listed, the third line gives
// 7.
int32_t TFrameRoadSpeed::SelectedIndex() const {
    const QListWidgetItem* item = ListBoxClasses->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
}

// The old file is dropped first and the new one is moved into FLink only after Load has succeeded,
// so the handlers never see a file that is still loading. Without a network FLink stays null and
// the page shows an empty list.
void TFrameRoadSpeed::LoadSpeedFile(const std::string& AFile) {
    FLink.reset();
    if (TKelvaneNetwork* n = Network()) {
        auto link = n->RetieveSPD(AFile);
        try {
            link->Load();
        } catch (...) {
            // A file that cannot be read is shown as nothing, so no later
            // click writes a half-read file over it.
            RefreshClassList();
            // RefreshClassList does not touch Edit and Verify, so they are turned off here along
            // with the others.
            for (QPushButton* b : {ButtonRSAdd, ButtonRSEdit, ButtonRSDelete, ButtonVerify}) b->setEnabled(false);
            throw;
        }
        FLink = std::move(link);
    }
    ButtonVerify->setEnabled(FLink != nullptr);
    RefreshClassList();
}

// Rebuilds the lines from FLink and keeps the selected position, not the class. If classes 0, 3, 7
// and 9 are listed with row 2 (class 7) selected and the list comes back as 0, 3, 9, row 2 is then
// class 9. A position past the new end leaves nothing selected.
void TFrameRoadSpeed::RefreshClassList() {
    const int row = SelectedIndex() >= 0 ? ListBoxClasses->currentRow() : -1;
    {
        // Keeps clear and setCurrentRow from running ListBoxClassesClick on a half-built list. The
        // speed is therefore shown by a direct call after the block.
        const QSignalBlocker block(ListBoxClasses);
        ListBoxClasses->clear();
        if (FLink) {
            std::vector<std::pair<std::string, int32_t>> lines;
            FLink->RetrieveClasses(lines);
            for (const auto& [text, type] : lines) {
                auto* item = new QListWidgetItem(QString::fromStdString(text), ListBoxClasses);
                item->setData(Qt::UserRole, type);
            }
        }
        if (FLink) (FLink->SpeedUnit() == tarnex::duMiles ? RadioButtonMph : RadioButtonKmh)->setChecked(true);
        for (QRadioButton* r : {RadioButtonKmh, RadioButtonMph}) r->setEnabled(FLink != nullptr);
        if (row >= 0 && row < ListBoxClasses->count()) ListBoxClasses->setCurrentRow(row);
        else ListBoxClasses->setCurrentRow(-1);
    }
    ShowSelectedSpeed();
    ButtonRSAdd->setEnabled(FLink != nullptr);
    ButtonRSDelete->setEnabled(FLink != nullptr);
}

void TFrameRoadSpeed::ShowSelectedSpeed() {
    const int32_t type = SelectedIndex();
    // setText is no edit: nothing is written.
    if (type >= 0 && FLink) EditSpeed->setText(QString::number(FLink->RoadClass(type).FValue));
    else EditSpeed->clear();
}

void TFrameRoadSpeed::EnableEditDelete() {
    const bool selected = SelectedIndex() >= 0;
    ButtonRSEdit->setEnabled(selected && FLink);
    ButtonRSDelete->setEnabled(selected && FLink);
}

void TFrameRoadSpeed::ListBoxClassesClick() {
    EnableEditDelete();
    ShowSelectedSpeed();
}

// Runs at each keystroke, so typing 120 over another speed stores 1, then 12, then 120. Text that
// gives the stored number, such as 050 for 50, writes nothing.
void TFrameRoadSpeed::EditSpeedChange() {
    const int32_t type = SelectedIndex();
    // A speed typed with no line selected names no class.
    if (!FLink || type < 0) return;
    bool ok = false;
    int32_t speed = EditSpeed->text().toInt(&ok);
    // The validator lets the edit be emptied, and toInt fails on empty text; the class then takes
    // the default speed.
    if (!ok) speed = DefaultClassSpeed;
    const TRoadClassRec& r = FLink->RoadClass(type);
    if (r.FValue == speed) return;
    FLink->SetValue(type, r.FName, speed);
    FLink->Save();
}

// Clicking the unit already in force compares equal and writes nothing. Only the unit is passed
// on; no speed is converted here.
void TFrameRoadSpeed::RadioGroupSpeedUnitClick() {
    if (!FLink) return;
    const tarnex::TDistanceUnit unit = RadioButtonMph->isChecked() ? tarnex::duMiles : tarnex::duKm;
    if (unit == FLink->SpeedUnit()) return;
    FLink->SetSpeedUnit(unit);
    FLink->Save();
}

// Adds a class, or overwrites one after a question. The speed starts at 0 either way, so a class 5
// that had speed 80 is left with 0 until a new speed is typed.
void TFrameRoadSpeed::ButtonRSAddClick() {
    if (!FLink) return;
    int32_t type = 0;
    std::string description;
    {
        TDialogRoadClassification dialog(this);
        dialog.SetClassT(0);
        dialog.SetClassDescription("");
        if (ExecHandingBackKeyboard(dialog) != QDialog::Accepted) return;
        type = dialog.ClassT();
        description = dialog.ClassDescription();
    }
    // Class numbers run from 0 to 31. The range is tested before RoadClass is asked, and a number
    // outside it, such as 32, ends the method without a message.
    if (type < 0 || type > 31) return;
    if (!FLink->RoadClass(type).FEmpty && !GetPrompts().Confirm(ClassTypeExists)) return;
    FLink->SetValue(type, description, 0);
    FLink->Save();
    RefreshClassList();
    // The new class is selected, so the speed typed next is its speed.
    for (int i = 0; i < ListBoxClasses->count(); ++i)
        if (ListBoxClasses->item(i)->data(Qt::UserRole).toInt() == type) ListBoxClasses->setCurrentRow(i);
    // setCurrentRow sends no signal when the row is already current, so the speed is shown by a
    // direct call.
    ShowSelectedSpeed();
}

// Changes the description only; the class number stays and the stored speed is passed back with
// the new text.
void TFrameRoadSpeed::ButtonRSEditClick() {
    const int32_t type = SelectedIndex();
    if (!FLink || type < 0) return;
    std::string description;
    {
        TDialogRoadDescription dialog(this);
        dialog.SetClassDescription(FLink->RoadClass(type).FName);
        if (ExecHandingBackKeyboard(dialog) != QDialog::Accepted) return;
        description = dialog.ClassDescription();
    }
    FLink->SetValue(type, description, FLink->RoadClass(type).FValue);
    FLink->Save();
    RefreshClassList();
}

// Deletes without asking. The position stays selected afterwards, so the class that moves up into
// it is the next one a click on Delete would remove.
void TFrameRoadSpeed::ButtonRSDeleteClick() {
    const int32_t type = SelectedIndex();
    if (!FLink || type < 0) return;
    FLink->ClearValue(type);
    FLink->Save();
    RefreshClassList();
}

// Adds the classes the network uses that the file does not have. The file is written only when at
// least one was added; the user gets a message in both cases.
void TFrameRoadSpeed::ButtonVerifyClick() {
    if (!FLink) return;
    // Starts zeroed, so the array has defined contents even when there is no network to fill it.
    TKelvaneSpeedClassArray classes{};
    if (TKelvaneNetwork* n = Network()) n->RetrieveSpeedClasses(classes);
    if (FLink->AddMissingClasses(classes) > 0) {
        FLink->Save();
        RefreshClassList();
        GetPrompts().ShowInformation(NewClassesAdded);
    } else {
        GetPrompts().ShowInformation(AllClassesListed);
    }
}

}  // namespace kelvane
