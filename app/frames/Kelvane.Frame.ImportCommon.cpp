/*
 * Builds the controls shared by the import pages, moves settings between them and a network, and
 * carries out Execute. A page calls FillLists first, then LoadFromNetwork for a re-import, then
 * DefaultNetworkName. On Execute the settings are collected from the base and the derived page,
 * the checks run, the output folder is made if needed, and the table node does the import. If that
 * fails, a folder made for it is removed again. Field lists keep the field's name and kind as item
 * data, so that an entry for no field can be told from a real one.
 */
#include "Kelvane.Frame.ImportCommon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Kelvane.Client.h"
#include "Kelvane.Frame.Columns.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"
#include "network/tarnex_networkmove.h"

namespace kelvane {

namespace {

QString Q(const std::string& AText) { return QString::fromStdString(AText); }
std::string S(const QString& AText) { return AText.toStdString(); }

QComboBox* NewFieldList(QWidget* AParent, const char* AName, const char* AHint) {
    auto* b = new QComboBox(AParent);
    b->setObjectName(AName);
    // A null hint means that the list gets no tooltip.
    if (AHint) b->setToolTip(AHint);
    // Long field names must not widen the page.
    b->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    b->setMinimumContentsLength(16);
    return b;
}

QLineEdit* NewEdit(QWidget* AParent, const char* AName) {
    auto* e = new QLineEdit(AParent);
    e->setObjectName(AName);
    return e;
}

// A row of a form: its label (plain text, the control as its buddy) and the control.
void AddRow(QFormLayout* AForm, const char* ACaption, QWidget* AControl) {
    auto* l = new QLabel(ACaption);
    l->setTextFormat(Qt::PlainText);
    l->setBuddy(AControl);
    AForm->addRow(l, AControl);
}

// A row of a form: its label, the edit and a button at its right.
void AddButtonRow(QFormLayout* AForm, const char* ACaption, QLineEdit* AEdit, QAbstractButton* AButton) {
    auto* row = new QWidget(AForm->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(AEdit, 1);
    layout->addWidget(AButton);
    auto* l = new QLabel(ACaption);
    // The buddy is the edit and not the row widget, so that the label leads to the place where
    // text is entered.
    l->setBuddy(AEdit);
    AForm->addRow(l, row);
}

QFormLayout* NewForm(QGroupBox* AGroup) {
    auto* f = new QFormLayout(AGroup);
    // Set explicitly because Qt's default growth policy depends on the platform's style.
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    f->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return f;
}

QGroupBox* NewGroup(QWidget* AParent, const char* AName, const char* ACaption) {
    auto* g = new QGroupBox(ACaption, AParent);
    g->setObjectName(AName);
    return g;
}

}  // namespace

// Fills the box while its signals are blocked, so no change handler runs on a half-filled list.
// The caller has to bring dependent controls up to date itself. The first item ends up selected,
// or none in an empty list.
void FillFieldList(QComboBox& ABox, const TFieldPickList& AList) {
    const QSignalBlocker block(ABox);
    ABox.clear();
    for (size_t i = 0; i < AList.Items.size(); ++i) {
        // Items and Fields belong together by index. Fields may be shorter or hold a null, and
        // such an item is treated as standing for no field.
        const TKelvaneField* f = i < AList.Fields.size() ? AList.Fields[i] : nullptr;
        ABox.addItem(Q(AList.Items[i]));
        const int index = ABox.count() - 1;
        // "<pick a field>" keeps no data: it stands for no field.
        if (!f) continue;
        ABox.setItemData(index, Q(f->Name), FieldNameRole);
        ABox.setItemData(index, f->FieldType == ftChar, TextFieldRole);
    }
    ABox.setCurrentIndex(ABox.count() > 0 ? 0 : -1);
}

// Reads the stored name and not the text shown, so the entry for no field gives an empty string,
// as does a box without a selection.
std::string FieldNameOfItem(const QComboBox& ABox) {
    const QVariant v = ABox.currentData(FieldNameRole);
    return v.isValid() ? S(v.toString()) : std::string();
}

// Missing data converts to false, so an entry for no field counts as not being text.
bool IsTextFieldItem(const QComboBox& ABox) { return ABox.currentData(TextFieldRole).toBool(); }

// Selects the first item whose stored name matches exactly, including case. An empty name, or one
// the table does not have, selects item 0, so a re-import whose field has vanished shows no field
// in its place. Signals are not blocked here, and a changed index runs the change handlers.
void SelectItemByName(QComboBox& ABox, const std::string& AName) {
    int index = 0;
    if (!AName.empty())
        for (int i = 0; i < ABox.count(); ++i) {
            const QVariant v = ABox.itemData(i, FieldNameRole);
            if (v.isValid() && S(v.toString()) == AName) {
                index = i;
                break;
            }
        }
    ABox.setCurrentIndex(ABox.count() > 0 ? index : -1);
}

namespace {

// The folder as a path without a trailing separator.
std::filesystem::path FolderPath(const std::string& AFolder) {
    // A path ending in a separator has no file name part: "/data/net/" becomes "/data/net" through
    // parent_path, and "/data/net" stays as it is. Comparing and climbing by components needs this
    // form.
    std::filesystem::path p = std::filesystem::path(AFolder).lexically_normal();
    return p.has_filename() ? p : p.parent_path();
}

}  // namespace

// Returns true when the folder exists or has been made after a question to the user. AMade then
// names the uppermost folder created, or is empty when the folder was already there;
// RemoveFolderMadeForImport depends on that difference.
bool EnsureOutputFolder(const std::string& AFolder, std::string& AMade) {
    namespace fs = std::filesystem;
    AMade.clear();
    std::error_code ec;
    // The overload with an error code returns false for a path that cannot be examined instead of
    // throwing outside the try block.
    if (!AFolder.empty() && fs::is_directory(fs::path(AFolder), ec)) return true;
    if (!GetPrompts().Confirm(CreateFolderQuestion + AFolder)) return false;
    try {
        // Thrown inside the try block, so an invalid name ends in the same error box as a failed
        // creation.
        if (AFolder.empty() || !IsValidPathText(AFolder)) throw std::invalid_argument("Invalid folder name: " + AFolder);
        // The uppermost folder missing is the first one made.
        fs::path top;
        // Must run before the folders are created, as afterwards nothing is missing. For
        // "/data/net/new" with just "/data" present, the loop passes "new" and "net", stops at
        // "/data" and leaves top at "/data/net".
        for (fs::path p = FolderPath(AFolder); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            top = p;
            // A root is its own parent, so without this break a root that does not exist would
            // keep the loop running forever.
            if (p == p.parent_path()) break;
        }
        fs::create_directories(fs::path(AFolder));
        AMade = top.string();
        if (!fs::is_directory(fs::path(AFolder))) throw std::runtime_error("Not a folder: " + AFolder);
        return true;
    } catch (const std::exception& e) {
        GetPrompts().ShowError(CouldNotCreateFolder + AFolder);
        // An error while logging is swallowed, so that the caller still gets false and not a
        // second exception.
        try {
            GetLog().LogException(e);
        } catch (...) {
        }
        return false;
    }
}

// Undoes EnsureOutputFolder after an import that did not complete. It deletes the lock file and
// then climbs from the folder up to ATop: with "/data/net/new" and top "/data/net", "new" goes
// first, then "net", and "/data" stays. The climb ends early at a folder that cannot be removed.
// An empty ATop means that the folder existed before, and nothing is touched.
void RemoveFolderMadeForImport(const std::string& AFolder, const std::string& ATop) {
    namespace fs = std::filesystem;
    if (ATop.empty()) return;
    // Both paths take the same form before they are compared component by component. Thus
    // "/data/net" counts as the start of "/data/net/new" but not of "/data/network".
    const fs::path folder = FolderPath(AFolder), top = FolderPath(ATop);
    // Nothing above the folders made is touched.
    if (std::mismatch(top.begin(), top.end(), folder.begin(), folder.end()).first != top.end()) return;
    std::error_code ec;
    // One entry other than the lock file is enough to leave the folder alone, since it may hold
    // results or data of the user. A folder that cannot be read is left alone too.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != tarnex::NetworkFolderLockName) return;
    if (ec) return;
    // The lock file has to go first, because fs::remove does not delete a directory that still has
    // content.
    fs::remove(folder / tarnex::NetworkFolderLockName, ec);
    // Each folder goes only when empty.
    for (fs::path p = folder; fs::remove(p, ec) && p != top && p.has_parent_path(); p = p.parent_path()) {
    }
}

// Builds the controls common to both kinds of page. Derived constructors run afterwards and add
// their own rows through FieldsForm, OptionsForm and Columns, so these must be set by the end of
// this one.
TFrameImportBase::TFrameImportBase(QWidget* AParent, TPageKind AKind) : TKelvaneFrame(AParent) {
    const bool file = AKind == TPageKind::pkFile;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The groups scroll when the window is small; the bottom panel stays.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("ScrollBoxImport");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    Columns = new QGridLayout(body);
    Columns->setColumnStretch(0, 1);
    Columns->setColumnStretch(1, 1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    GroupFields = NewGroup(body, "GroupBoxFields", "Fields");
    FieldsForm = NewForm(GroupFields);
    CheckBoxGeography = new QCheckBox("Geography", GroupFields);
    CheckBoxGeography->setObjectName("CheckBoxGeography");
    CheckBoxGeography->setChecked(true);
    ComboBoxZFrom = NewFieldList(GroupFields, "ComboBoxZFrom", ZLevelHint);
    ComboBoxZTo = NewFieldList(GroupFields, "ComboBoxZTo", ZLevelHint);
    ComboBoxAttribute = NewFieldList(GroupFields, "ComboBoxAttribute", AttributeHint);
    ComboBoxRoadname = NewFieldList(GroupFields, "ComboBoxRoadname", nullptr);
    ComboBoxExternalID = NewFieldList(GroupFields, "ComboBoxExternalID", nullptr);
    LabelTextFields = new QLabel(TextFieldsNote, GroupFields);
    LabelTextFields->setObjectName("LabelTextFields");
    FieldsForm->addRow(CheckBoxGeography);
    // The file page lists the z-levels first, the database page last.
    if (file) {
        AddRow(FieldsForm, "Z-level from", ComboBoxZFrom);
        AddRow(FieldsForm, "Z-level to", ComboBoxZTo);
    }
    AddRow(FieldsForm, "Attribute field", ComboBoxAttribute);
    AddRow(FieldsForm, "Roadname field", ComboBoxRoadname);
    AddRow(FieldsForm, "External ID", ComboBoxExternalID);
    FieldsForm->addRow(QString(), LabelTextFields);
    if (!file) {
        AddRow(FieldsForm, "Z-level from", ComboBoxZFrom);
        AddRow(FieldsForm, "Z-level to", ComboBoxZTo);
    }

    GroupLimit = NewGroup(body, "GroupBoxLimit", "Limit");
    auto* limitForm = NewForm(GroupLimit);
    Limit1Combobox = NewFieldList(GroupLimit, "Limit1Combobox", LimitHint);
    Limit2Combobox = NewFieldList(GroupLimit, "Limit2Combobox", LimitHint);
    Limit3Combobox = NewFieldList(GroupLimit, "Limit3Combobox", LimitHint);
    Limit4Combobox = NewFieldList(GroupLimit, "Limit4Combobox", LimitHint);
    Limit1Caption = NewEdit(GroupLimit, "Limit1Caption");
    Limit2Caption = NewEdit(GroupLimit, "Limit2Caption");
    Limit3Caption = NewEdit(GroupLimit, "Limit3Caption");
    AddRow(limitForm, "Limit 1 Field - Scalar", Limit1Combobox);
    AddRow(limitForm, "Limit 1 Caption", Limit1Caption);
    AddRow(limitForm, "Limit 2 Field - Scalar", Limit2Combobox);
    AddRow(limitForm, "Limit 2 Caption", Limit2Caption);
    AddRow(limitForm, "Limit 3 Field - Scalar", Limit3Combobox);
    AddRow(limitForm, "Limit 3 Caption", Limit3Caption);
    // Despite its name this box holds the avoid field: FillParams reads it into Avoid1Field. It
    // has no caption edit and therefore no change handler below.
    AddRow(limitForm, file ? "Avoid Field - Bit Pattern" : "Avoid Field - BitPattern", Limit4Combobox);

    GroupOptions = NewGroup(body, "GroupBoxOptions", "Options");
    OptionsForm = NewForm(GroupOptions);
    AllowLoopsCheckBox = new QCheckBox("Allow loops", GroupOptions);
    AllowLoopsCheckBox->setObjectName("AllowLoopsCheckBox");
    AllowLoopsCheckBox->setToolTip(AllowLoopsHint);
    OptionsForm->addRow(AllowLoopsCheckBox);

    // Fields and Options beside Limit, or above it in a small window, so
    // the groups scroll down, never sideways.
    auto* groups = new TColumnsLayout;
    groups->SetFillWidth(true);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(GroupFields);
    left->addWidget(GroupOptions);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(GroupLimit);
    groups->AddColumn(left);
    groups->AddColumn(right);
    // The groups take rows 0 and 1 across both columns. Row 2 stays free for a derived page, where
    // TFrameImport puts its coordinate group, and the empty row 3 takes up spare height.
    Columns->addLayout(groups, 0, 0, 2, 2);
    Columns->setRowStretch(3, 1);

    // The bottom panel.
    auto* bottom = new QWidget(this);
    bottom->setObjectName("PanelBottom");
    auto* bottomForm = new QFormLayout(bottom);
    bottomForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    EditFolder = NewEdit(bottom, "EditFolder");
    SpeedButtonFolder = new QToolButton(bottom);
    SpeedButtonFolder->setObjectName("SpeedButtonFolder");
    SpeedButtonFolder->setText("...");
    // The button as high as the edit beside it.
    SpeedButtonFolder->setFixedHeight(EditFolder->sizeHint().height());
    AddButtonRow(bottomForm, "Output Folder", EditFolder, SpeedButtonFolder);
    EditNetworkName = NewEdit(bottom, "EditNetworkName");
    ButtonExecute = new QPushButton("Execute", bottom);
    ButtonExecute->setObjectName("ButtonExecute");
    AddButtonRow(bottomForm, "Network Name", EditNetworkName, ButtonExecute);
    outer->addWidget(bottom);

    connect(ButtonExecute, &QPushButton::clicked, this, [this] { ButtonExecuteClick(); });
    connect(SpeedButtonFolder, &QToolButton::clicked, this, [this] { SpeedButtonFolderClick(); });
    connect(Limit1Combobox, &QComboBox::currentIndexChanged, this, [this] { LimitComboboxChange(1); });
    connect(Limit2Combobox, &QComboBox::currentIndexChanged, this, [this] { LimitComboboxChange(2); });
    connect(Limit3Combobox, &QComboBox::currentIndexChanged, this, [this] { LimitComboboxChange(3); });
}

// Gives the bound node, or null once it is gone. The token has to exist and its flag has to be
// true, as either can tell that the plain pointer must no longer be used.
TTableNode* TFrameImportBase::Table() const {
    const auto alive = FTableAlive.lock();
    return alive && *alive ? FTable : nullptr;
}

// Binds the page to a table and resets the lists, captions and network name. The node must have a
// table. Z-levels, limits, attribute and avoid field offer numeric fields, the road name offers
// text fields, and the external ID offers both.
void TFrameImportBase::FillLists(TTableNode& ATable) {
    FTable = &ATable;
    FTableAlive = ATable.Alive();
    // Forgets the folder of a network shown earlier, which would otherwise pass for the one being
    // re-imported.
    FReImportFolder.clear();
    TKelvaneTable& t = *ATable.Table();
    // A table not scanned yet is scanned before its fields are listed; the wait cursor lasts as
    // long as this block.
    if (!t.Scanned && ATable.Connection()) {
        TWaitCursor wait;
        ATable.Connection()->Scan(t);
    }
    TFieldPickList numeric, text, both;
    t.FillNumericFields(numeric, true);
    t.FillStringFields(text, true);
    t.FillNumericStringFields(both, true, true);
    for (QComboBox* b : {ComboBoxZFrom, ComboBoxZTo, ComboBoxAttribute, Limit1Combobox, Limit2Combobox,
                         Limit3Combobox, Limit4Combobox})
        FillFieldList(*b, numeric);
    FillFieldList(*ComboBoxRoadname, text);
    FillFieldList(*ComboBoxExternalID, both);
    // The lists were filled without their change events.
    for (QLineEdit* e : {Limit1Caption, Limit2Caption, Limit3Caption}) e->clear();
    EditNetworkName->clear();
}

void TFrameImportBase::LoadFromNetwork(const TKelvaneNetwork& ANetwork) {
    SelectItemByName(*ComboBoxZFrom, ANetwork.Zfromfield);
    SelectItemByName(*ComboBoxZTo, ANetwork.Ztofield);
    SelectItemByName(*ComboBoxAttribute, ANetwork.Attributefield);
    SelectItemByName(*ComboBoxRoadname, ANetwork.Roadnamefield);
    SelectItemByName(*ComboBoxExternalID, ANetwork.Externalidfield);
    SelectItemByName(*Limit1Combobox, ANetwork.Limit1field);
    SelectItemByName(*Limit2Combobox, ANetwork.Limit2field);
    SelectItemByName(*Limit3Combobox, ANetwork.Limit3field);
    SelectItemByName(*Limit4Combobox, ANetwork.Avoid1field);
    // The captions must follow the limit fields. Selecting a field runs LimitComboboxChange, which
    // writes the field's text into the caption and would overwrite the stored one.
    Limit1Caption->setText(Q(ANetwork.Limit1Caption));
    Limit2Caption->setText(Q(ANetwork.Limit2Caption));
    Limit3Caption->setText(Q(ANetwork.Limit3Caption));
    EditFolder->setText(Q(ANetwork.FolderPath));
    EditNetworkName->setText(Q(ANetwork.Name));
    FReImportFolder = ANetwork.FolderPath;
}

// Proposes a name but keeps one that is already there, such as that of a re-imported network.
// Connection "Survey" with table "Roads" gives "Survey: Roads".
void TFrameImportBase::DefaultNetworkName() {
    if (!EditNetworkName->text().isEmpty() || !FTable) return;
    const TKelvaneConnection* c = FTable->Connection();
    EditNetworkName->setText(Q((c ? c->ConnectionName() : std::string()) + ": " + FTable->Table()->Name));
}

// Collects the shared settings. It reads FTable without testing whether the node is alive, so the
// caller has to do that first, as ButtonExecuteClick does through Table().
void TFrameImportBase::FillParams(TImportParams& AParams) const {
    AParams.Geography = CheckBoxGeography->isChecked();
    AParams.ZFrom = FieldNameOfItem(*ComboBoxZFrom);
    AParams.ZTo = FieldNameOfItem(*ComboBoxZTo);
    AParams.Attribute = FieldNameOfItem(*ComboBoxAttribute);
    AParams.Roadname = FieldNameOfItem(*ComboBoxRoadname);
    AParams.Limit1Field = FieldNameOfItem(*Limit1Combobox);
    AParams.Limit2Field = FieldNameOfItem(*Limit2Combobox);
    AParams.Limit3Field = FieldNameOfItem(*Limit3Combobox);
    AParams.Avoid1Field = FieldNameOfItem(*Limit4Combobox);
    AParams.Limit1Caption = S(Limit1Caption->text());
    AParams.Limit2Caption = S(Limit2Caption->text());
    AParams.Limit3Caption = S(Limit3Caption->text());
    AParams.AllowLoops = AllowLoopsCheckBox->isChecked();
    AParams.Path = S(EditFolder->text());
    AParams.NetworkName = S(EditNetworkName->text());
    if (FTable) {
        if (const TKelvaneConnection* c = FTable->Connection()) AParams.Connection = c->ConnectionID();
        AParams.Table = FTable->Table()->Name;
    }
}

void TFrameImportBase::ButtonExecuteClick() {
    TTableNode* table = Table();
    if (!table) return;
    // Every check comes before the folder is made, so a refused import
    // leaves nothing behind.
    if (!CheckBeforeImport()) return;
    TImportParams params;
    FillParams(params);
    // The derived page fills in its part after the shared settings, and the checks that follow see
    // both.
    FillOwnParams(params);
    if (RefuseImportWithoutNetwork(params)) return;
    // FReImportFolder is empty for a new import and holds the network's own folder for a
    // re-import, so the confirmation can take account of which it is.
    if (!table->Controller()->Client().ConfirmImportInto(params.Path, FReImportFolder)) return;
    // Stays empty when the output folder already existed, which turns both removals below into
    // calls without effect.
    std::string made;
    if (!EnsureOutputFolder(params.Path, made)) return;
    // A folder made for an import that did not complete would be left
    // holding only the import's lock file.
    bool imported = false;
    try {
        imported = table->ActionImport(params);
    } catch (...) {
        // Cleans up and passes the exception on, so the failure is still reported further up.
        RemoveFolderMadeForImport(params.Path, made);
        throw;
    }
    if (!imported) RemoveFolderMadeForImport(params.Path, made);
}

void TFrameImportBase::SpeedButtonFolderClick() {
    std::string folder = S(EditFolder->text());
    // The edit keeps its text unless the picker returns true.
    if (SelectFolder(folder, SelectOutputFolderTitle)) EditFolder->setText(Q(folder));
}

// Copies the chosen field's text into the caption as a proposal, replacing what was typed there;
// index 0 or no selection empties it. Any number other than 1 and 2 is handled as limit 3.
void TFrameImportBase::LimitComboboxChange(int ALimit) {
    QComboBox* box = ALimit == 1 ? Limit1Combobox : ALimit == 2 ? Limit2Combobox : Limit3Combobox;
    QLineEdit* caption = ALimit == 1 ? Limit1Caption : ALimit == 2 ? Limit2Caption : Limit3Caption;
    caption->setText(box->currentIndex() <= 0 ? QString() : box->currentText());
}

}  // namespace kelvane
