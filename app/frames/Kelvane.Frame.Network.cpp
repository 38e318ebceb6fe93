/*
 * Shows a network's open-time settings and writes the edited values back on request. UpdateView
 * copies the network's values into the controls and notes which limit fields and external id files
 * exist; SetControlsEnabled combines those notes with the open or closed state. An edit runs
 * Changed, which enables saving, and ButtonSaveClick checks the entries before it copies them to
 * the network and tells the node. The node is held through TShownNode, so each click handler asks
 * for it anew and does nothing once it has gone.
 */
#include "Kelvane.Frame.Network.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Kelvane.Dialogs.Common.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The number follows the prefix directly: Name("Limit", 1) + "Combobox" gives "Limit1Combobox".
std::string Name(const char* APrefix, int ANumber) { return APrefix + std::to_string(ANumber); }

}  // namespace

// The settings sit in a scroll area and the two buttons in a panel outside it, so they stay in
// view on a small window. The signals are connected last because the loops there copy the control
// pointers, which must all be set by then.
TFrameNetwork::TFrameNetwork(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameNetwork");
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("ScrollBoxNetwork");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    const auto edit = [content](const char* AName) {
        auto* e = new QLineEdit(content);
        e->setObjectName(AName);
        return e;
    };
    const auto check = [content](const char* AName, const QString& ACaption) {
        auto* c = new QCheckBox(ACaption, content);
        c->setObjectName(AName);
        return c;
    };
    // The owner is a parameter because labels inside a group box belong to that box, not to the
    // scrolled content. The buddy lets a caption's shortcut reach its entry.
    const auto label = [](QWidget* AOwner, const QString& ACaption, QWidget* ABuddy) {
        auto* l = new QLabel(ACaption, AOwner);
        l->setBuddy(ABuddy);
        return l;
    };

    // Name, folder and the files to open.
    auto* top = new QGridLayout;
    top->setColumnStretch(1, 1);
    EditNetworkName = edit("EditNetworkName");
    EditNetworkPath = edit("EditNetworkPath");
    EditNetworkPath->setReadOnly(true);
    top->addWidget(label(content, "Network Name", EditNetworkName), 0, 0);
    top->addWidget(EditNetworkName, 0, 1);
    top->addWidget(label(content, "Network Path", EditNetworkPath), 1, 0);
    top->addWidget(EditNetworkPath, 1, 1);
    layout->addLayout(top);

    auto* opens = new QHBoxLayout;
    CheckBoxOpenAttributes = check("CheckBoxOpenAttributes", "Open Attributes");
    CheckBoxOpenSpatialIndex = check("CheckBoxOpenSpatialIndex", "Open Spatial Index");
    CheckBoxCacheCoord3 = check("CheckBoxCacheCoord3", "Cache Coord3 Files");
    opens->addWidget(CheckBoxOpenAttributes);
    opens->addWidget(CheckBoxOpenSpatialIndex);
    opens->addWidget(CheckBoxCacheCoord3);
    opens->addStretch(1);
    layout->addLayout(opens);

    auto* roadname = new QHBoxLayout;
    ComboBoxRoadname = new QComboBox(content);
    ComboBoxRoadname->setObjectName("ComboBoxRoadname");
    ComboBoxRoadname->setMinimumContentsLength(8);
    roadname->addWidget(label(content, "Roadname", ComboBoxRoadname));
    roadname->addWidget(ComboBoxRoadname);
    roadname->addStretch(1);
    layout->addLayout(roadname);

    RadioGroupExternalID = new QGroupBox("External ID", content);
    RadioGroupExternalID->setObjectName("RadioGroupExternalID");
    FExternalIDButtons = new QButtonGroup(this);
    auto* radios = new QHBoxLayout(RadioGroupExternalID);
    // Ids run from 0 to 3 in the order of these captions, and the checked id is stored as the
    // network's ExternalID. Reordering the captions would therefore change what a stored number
    // selects.
    int id = 0;
    for (const char* item : {"Skip", "Open, but no caching", "Open, cache index", "Open, full caching"}) {
        auto* r = new QRadioButton(item, RadioGroupExternalID);
        r->setObjectName(Q(Name("RadioExternalID", id)));
        FExternalIDButtons->addButton(r, id++);
        radios->addWidget(r);
    }
    radios->addStretch(1);
    layout->addWidget(RadioGroupExternalID);

    auto* turn = new QHBoxLayout;
    CheckBoxTurn = check("CheckBoxTurn", "Open turn restriction file");
    EditTurnRestriction = edit("EditTurnRestriction");
    SpeedButtonTurnRestriction = new QToolButton(content);
    SpeedButtonTurnRestriction->setObjectName("SpeedButtonTurnRestriction");
    SpeedButtonTurnRestriction->setText("...");
    SpeedButtonTurnRestriction->setToolTip("Locate a turn restriction file");
    turn->addWidget(CheckBoxTurn);
    turn->addWidget(EditTurnRestriction, 1);
    turn->addWidget(SpeedButtonTurnRestriction);
    layout->addLayout(turn);

    // The limit fields of the import, their captions and open boxes.
    auto* limits = new QGroupBox("Limits", content);
    limits->setObjectName("GroupBoxLimits");
    auto* lg = new QGridLayout(limits);
    lg->setColumnStretch(1, 1);
    lg->setColumnStretch(3, 1);
    // Array indexes are one below the numbers in the object names: index 0 holds Limit1Combobox,
    // Limit1Caption and CheckBoxOpenLimit1.
    for (int i = 0; i < 3; ++i) {
        auto* field = new QLineEdit(limits);
        field->setObjectName(Q(Name("Limit", i + 1) + "Combobox"));
        field->setReadOnly(true);
        field->setToolTip("Values should be integers from 0 to 255");
        auto* caption = new QLineEdit(limits);
        caption->setObjectName(Q(Name("Limit", i + 1) + "Caption"));
        auto* open = new QCheckBox("Open", limits);
        open->setObjectName(Q(Name("CheckBoxOpenLimit", i + 1)));
        lg->addWidget(label(limits, Q(Name("Field ", i + 1)), field), i, 0);
        lg->addWidget(field, i, 1);
        lg->addWidget(label(limits, "Caption", caption), i, 2);
        lg->addWidget(caption, i, 3);
        lg->addWidget(open, i, 4);
        LimitCombobox[static_cast<size_t>(i)] = field;
        LimitCaption[static_cast<size_t>(i)] = caption;
        CheckBoxOpenLimit[static_cast<size_t>(i)] = open;
    }
    layout->addWidget(limits);

    auto* avoid = new QGroupBox("Avoid - BitPattern", content);
    avoid->setObjectName("GroupBoxAvoid");
    auto* ag = new QHBoxLayout(avoid);
    // The avoid field takes index 3 in the field and open-box arrays. It has no entry in
    // LimitCaption, which ends at index 2; its captions are the eight bit entries below.
    LimitCombobox[3] = new QLineEdit(avoid);
    LimitCombobox[3]->setObjectName("Limit4Combobox");
    LimitCombobox[3]->setReadOnly(true);
    CheckBoxOpenLimit[3] = new QCheckBox("Open", avoid);
    CheckBoxOpenLimit[3]->setObjectName("CheckBoxOpenLimit4");
    ag->addWidget(label(avoid, "Field", LimitCombobox[3]));
    ag->addWidget(LimitCombobox[3], 1);
    ag->addWidget(CheckBoxOpenLimit[3]);
    layout->addWidget(avoid);

    auto* bits = new QGroupBox("Captions for avoid bits", content);
    bits->setObjectName("GroupBoxAvoidBits");
    auto* bg = new QGridLayout(bits);
    bg->setColumnStretch(1, 1);
    bg->setColumnStretch(3, 1);
    for (int b = 0; b < 8; ++b) {
        auto* e = new QLineEdit(bits);
        e->setObjectName(Q(Name("Limit4Bit", b + 1)));
        // Bits fill two blocks of four rows, each block taking a label column and an edit column.
        // For b = 5, "Bit 6", the row is 5 % 4 = 1 and the label column (5 / 4) * 2 = 2, with the
        // edit in column 3.
        bg->addWidget(label(bits, Q(Name("Bit ", b + 1)), e), b % 4, (b / 4) * 2);
        bg->addWidget(e, b % 4, (b / 4) * 2 + 1);
        Limit4Bit[static_cast<size_t>(b)] = e;
    }
    layout->addWidget(bits);
    layout->addStretch(1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("PanelBottom");
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addStretch(1);
    ButtonSave = new QPushButton("Save Settings", bottom);
    ButtonSave->setObjectName("ButtonSave");
    ButtonSave->setEnabled(false);
    ButtonOpen = new QPushButton("Open", bottom);
    ButtonOpen->setObjectName("ButtonOpen");
    bl->addWidget(ButtonSave);
    bl->addWidget(ButtonOpen);
    outer->addWidget(bottom);

    // Text and index signals also fire when code changes a value, so filling the page in
    // UpdateView runs this too. That is why UpdateView disables saving as its last step.
    const auto changed = [this] { Changed(); };
    for (QLineEdit* e : {EditNetworkName, EditTurnRestriction}) connect(e, &QLineEdit::textChanged, this, changed);
    for (QLineEdit* e : LimitCaption) connect(e, &QLineEdit::textChanged, this, changed);
    for (QLineEdit* e : Limit4Bit) connect(e, &QLineEdit::textChanged, this, changed);
    connect(ComboBoxRoadname, &QComboBox::currentIndexChanged, this, changed);
    // Check boxes and radio buttons are watched through their click signals, which setChecked does
    // not emit, so only the user's clicks on them mark the page changed.
    for (QCheckBox* c : {CheckBoxOpenAttributes, CheckBoxOpenSpatialIndex, CheckBoxCacheCoord3, CheckBoxTurn})
        connect(c, &QCheckBox::clicked, this, changed);
    for (QCheckBox* c : CheckBoxOpenLimit) connect(c, &QCheckBox::clicked, this, changed);
    connect(FExternalIDButtons, &QButtonGroup::idClicked, this, changed);
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { ButtonOpenClick(); });
    connect(SpeedButtonTurnRestriction, &QToolButton::clicked, this, [this] { SpeedButtonTurnRestrictionClick(); });
}

int TFrameNetwork::ExternalIDIndex() const { return FExternalIDButtons->checkedId(); }

void TFrameNetwork::SetExternalIDIndex(int AIndex) {
    if (QAbstractButton* b = FExternalIDButtons->button(AIndex)) {
        b->setChecked(true);
        return;
    }
    // An index out of the items' range checks none.
    FExternalIDButtons->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for this loop and restored after it. ExternalIDIndex then gives -1.
    for (QAbstractButton* b : FExternalIDButtons->buttons()) b->setChecked(false);
    FExternalIDButtons->setExclusive(true);
}

// Expects a node whose Network() is not null. The FHas flags must be set before SetControlsEnabled
// reads them, and saving is disabled only after everything else.
void TFrameNetwork::UpdateView(TNetworkNode& ANetwork) {
    FNetwork.Set(&ANetwork);
    const TKelvaneNetwork& n = *ANetwork.Network();
    ButtonOpen->setEnabled(!n.Active());
    EditNetworkName->setText(Q(n.Name));
    EditNetworkName->setCursorPosition(0);
    CheckBoxOpenAttributes->setChecked(n.Attributes);
    CheckBoxOpenSpatialIndex->setChecked(n.SpatialIndex);
    CheckBoxCacheCoord3->setChecked(n.Coord3Cache);

    ComboBoxRoadname->clear();
    ComboBoxRoadname->addItem(RoadNameSkip);
    // Since "<skip>" takes index 0, each set's number equals its index in the list, and
    // ButtonSaveClick can store the current index as it is. With 2 sets the list has 3 items: a
    // RoadName of 2 selects "2", 3 falls back to 0, and -5 is raised to -1, which selects nothing.
    const int32_t sets = n.RoadNameCount();
    for (int32_t i = 1; i <= sets; ++i) ComboBoxRoadname->addItem(QString::number(i));
    // A set the folder no longer has reads as "<skip>"; a negative one as none.
    ComboBoxRoadname->setCurrentIndex(n.RoadName >= ComboBoxRoadname->count() ? 0 : std::max(n.RoadName, -1));

    // Kept in a member because SetControlsEnabled needs it again after an open attempt, without
    // asking the network a second time.
    FHasExternalID = n.ExistExternalID();
    SetExternalIDIndex(FHasExternalID ? n.ExternalID : 0);

    CheckBoxTurn->setChecked(n.Turn);
    EditTurnRestriction->setText(Q(n.TurnFile));
    // The order must match LimitCombobox, with the avoid field last at index 3.
    const std::array<const std::string*, 4> fields{&n.Limit1field, &n.Limit2field, &n.Limit3field, &n.Avoid1field};
    for (size_t i = 0; i < fields.size(); ++i) LimitCombobox[i]->setText(Q(*fields[i]));
    const std::array<const std::string*, 3> captions{&n.Limit1Caption, &n.Limit2Caption, &n.Limit3Caption};
    for (size_t i = 0; i < captions.size(); ++i) LimitCaption[i]->setText(Q(*captions[i]));
    // Bits are counted from 1 in the network and from 0 in the array. ButtonSaveClick writes them
    // back with the same arguments, so the two calls must change together.
    for (int b = 0; b < 8; ++b) Limit4Bit[static_cast<size_t>(b)]->setText(Q(n.GetLimitBit(1, b + 1)));
    const std::array<bool, 4> open{n.Limit1, n.Limit2, n.Limit3, n.Avoid1};
    for (size_t i = 0; i < open.size(); ++i) CheckBoxOpenLimit[i]->setChecked(open[i]);
    EditNetworkPath->setText(Q(n.FolderPath));
    // A limit counts as present when its field name is not empty. These flags decide below which
    // captions and open boxes can be used.
    FHasLimit = {!n.Limit1field.empty(), !n.Limit2field.empty(), !n.Limit3field.empty()};
    FHasAvoid = !n.Avoid1field.empty();

    SetControlsEnabled(n.Active());
    // Must stay last: the setText calls above can have run Changed, and SetControlsEnabled enables
    // this button for a closed network.
    ButtonSave->setEnabled(false);
}

void TFrameNetwork::Changed() { ButtonSave->setEnabled(true); }

void TFrameNetwork::SetControlsEnabled(bool AActive) {
    const bool e = !AActive;
    // Both buttons are in this list, so a call for a closed network also enables "Save Settings",
    // whether or not anything was edited.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ButtonOpen, ButtonSave, EditNetworkName, CheckBoxOpenAttributes, CheckBoxOpenSpatialIndex,
             CheckBoxCacheCoord3, ComboBoxRoadname, EditTurnRestriction, CheckBoxTurn, SpeedButtonTurnRestriction,
             EditNetworkPath})
        w->setEnabled(e);
    // The field displays are read-only, but look editable unless greyed
    // with the rest while the network is open.
    for (QLineEdit* field : LimitCombobox) field->setEnabled(e);
    // Without its index files the network has no external ids to open.
    RadioGroupExternalID->setEnabled(e && FHasExternalID);
    SetAvoidCaptionsEnabled(4, e && FHasAvoid);
    CheckBoxOpenLimit[3]->setEnabled(e && FHasAvoid);
    // With only Limit2field set, FHasLimit is {false, true, false}, and on a closed network just
    // the second row's caption and open box are enabled.
    for (size_t i = 0; i < 3; ++i) {
        LimitCaption[i]->setEnabled(e && FHasLimit[i]);
        CheckBoxOpenLimit[i]->setEnabled(e && FHasLimit[i]);
    }
}

void TFrameNetwork::SetAvoidCaptionsEnabled(int ALimit, bool AEnabled) {
    if (ALimit != 4) return;
    for (QLineEdit* e : Limit4Bit) e->setEnabled(AEnabled);
}

void TFrameNetwork::ButtonSaveClick() {
    // The cast holds because UpdateView is the one place that sets FNetwork, and it passes a
    // TNetworkNode.
    auto* node = static_cast<TNetworkNode*>(FNetwork.Get());
    if (!node) return;
    TKelvaneNetwork& n = *node->Network();
    // The settings go to the network's own file, one line each; a folder
    // that has gone away keeps them unchanged.
    if (!CheckOneLineEntries({{"Network Name", EditNetworkName},
                              {"Turn restriction file", EditTurnRestriction},
                              {"Caption of limit 1", LimitCaption[0]},
                              {"Caption of limit 2", LimitCaption[1]},
                              {"Caption of limit 3", LimitCaption[2]},
                              {"Bit 1", Limit4Bit[0]},
                              {"Bit 2", Limit4Bit[1]},
                              {"Bit 3", Limit4Bit[2]},
                              {"Bit 4", Limit4Bit[3]},
                              {"Bit 5", Limit4Bit[4]},
                              {"Bit 6", Limit4Bit[5]},
                              {"Bit 7", Limit4Bit[6]},
                              {"Bit 8", Limit4Bit[7]}}))
        return;
    // Both checks come before the first assignment, so a refused save leaves the network untouched
    // and the edits still on the page.
    if (!n.IsValid()) {
        GetPrompts().ShowError(n.IsValidMessage());
        return;
    }
    n.Name = EditText(EditNetworkName);
    n.Attributes = CheckBoxOpenAttributes->isChecked();
    n.SpatialIndex = CheckBoxOpenSpatialIndex->isChecked();
    n.Coord3Cache = CheckBoxCacheCoord3->isChecked();
    // Index 0 means "<skip>", a higher index is the set's number, and -1 means that nothing is
    // selected.
    n.RoadName = ComboBoxRoadname->currentIndex();
    n.ExternalID = ExternalIDIndex();
    n.Turn = CheckBoxTurn->isChecked();
    n.TurnFile = EditText(EditTurnRestriction);
    n.Limit1Caption = EditText(LimitCaption[0]);
    n.Limit2Caption = EditText(LimitCaption[1]);
    n.Limit3Caption = EditText(LimitCaption[2]);
    for (int b = 0; b < 8; ++b) n.SetLimitBit(1, b + 1, EditText(Limit4Bit[static_cast<size_t>(b)]));
    n.Limit1 = CheckBoxOpenLimit[0]->isChecked();
    n.Limit2 = CheckBoxOpenLimit[1]->isChecked();
    n.Limit3 = CheckBoxOpenLimit[2]->isChecked();
    n.Avoid1 = CheckBoxOpenLimit[3]->isChecked();
    // This is the node's Changed, not the page's. It comes after the last assignment so that the
    // node finds the complete settings.
    node->Changed();
    ButtonOpen->setEnabled(true);
    ButtonSave->setEnabled(false);
}

void TFrameNetwork::ButtonOpenClick() {
    auto* node = static_cast<TNetworkNode*>(FNetwork.Get());
    if (!node) return;
    // A QPointer turns null when the page is destroyed, so it can still be tested after Open, when
    // touching a member might not be possible.
    const QPointer<TFrameNetwork> self(this);
    node->Open();
    // Opening lets events through: the page or its node may be gone.
    if (!self) return;
    // The node is asked for again because the earlier pointer may be stale. If the network did not
    // become active, the controls are enabled for another try.
    if (auto* n = static_cast<TNetworkNode*>(FNetwork.Get())) SetControlsEnabled(n->Network()->Active());
}

void TFrameNetwork::SpeedButtonTurnRestrictionClick() {
    auto* node = static_cast<TNetworkNode*>(FNetwork.Get());
    if (!node) return;
    std::string file = EditText(EditTurnRestriction);
    // An empty entry starts the picker with the network's own folder; the variable then also
    // carries the chosen file back.
    if (file.empty()) file = node->Network()->FolderPath + "/";
    // Setting the text emits textChanged, so a newly picked file enables saving just as typing
    // does.
    if (SelectOpenFile(file, SelectTurnRestrictionFileTitle, TurnRestrictionFileFilter))
        EditTurnRestriction->setText(Q(file));
}

}  // namespace kelvane
