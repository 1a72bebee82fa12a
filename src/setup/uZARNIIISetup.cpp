/*
 * Builds the setup page in code, fills its controls from the settings file and stores the user's
 * changes there. A control's signal runs its handler under an error guard; the handler writes the
 * new value through FSettings and then calls the matching callback, if one is set. The hotkey
 * fields work differently: a captured key stays in the field until its apply button is clicked.
 * The loaders use the same controls, so setting a control to a different state while loading also
 * runs its handler, except where signals are blocked. The controls must exist before Connect, and
 * ShowPage loads them before the panel appears.
 */
#include "setup/uZARNIIISetup.h"

#include "settings/SettingsStore.h"
#include "ui/EventGuard.h"
#include "ui/UserPrompt.h"
#include "hotkey/HookKey.h"
#include "hotkey/VirtualKeys.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>

using namespace zarnkeys;

namespace {

// Results one search may keep; 0 is no limit.
constexpr int kMaxResultsLimit = 0x7FFFFFFF;

const char* const kPageStyle =
    "QWidget { color: #00ff00; }"
    "QFrame#BasePanel { background: black; }"
    "QGroupBox { border: 1px solid #2e6b2e; margin-top: 7px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0; }"
    "QCheckBox, QRadioButton { spacing: 4px; }"
    "QCheckBox::indicator, QRadioButton::indicator { width: 11px; height: 11px; border: 1px solid #2e8b2e;"
    " background: black; }"
    "QRadioButton::indicator { border-radius: 6px; }"
    "QCheckBox::indicator:checked { background: #00cc00; image: none; }"
    "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
    " stop:0 #00ff00, stop:0.45 #00ff00, stop:0.55 black, stop:1 black); }"
    "QLineEdit, QSpinBox { background: black; color: #00ff00; border: 1px solid #2e6b2e;"
    " selection-background-color: #006000; padding: 0 2px; }"
    "QSpinBox::up-button, QSpinBox::down-button { width: 0; border: none; }"
    "QPushButton { background: #0a240a; color: #00ff00; border: 1px solid #2e8b2e; padding: 0 4px; }"
    "QPushButton:hover { background: #134a13; }"
    "QPushButton:pressed { background: #1d6b1d; }"
    "QFrame#Panel1 { background: #00ff00; }"
    "QFrame#Panel2 { background: black; }";

// The parent owns the returned button. With Qt::TabFocus a mouse click does not move the keyboard
// focus, so clicking an apply button leaves the focus in the hotkey field next to it.
QPushButton* Button(QWidget* parent, const char* text, QRect geometry)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* Label(QWidget* parent, const char* text, QRect geometry, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(geometry);
    l->setAlignment(align);
    return l;
}

QCheckBox* Check(QWidget* parent, const char* text, QRect geometry)
{
    auto* c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setGeometry(geometry);
    return c;
}

}  // namespace

// --- THotKeyEdit

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    // Read-only keeps typing, pasting and input methods from changing the text, which comes from
    // ShowCode or from the modifier preview in keyPressEvent. Key events still arrive, because the
    // overrides below handle them.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    ShowCode();
}

void THotKeyEdit::SetHotKey(uint32_t code)
{
    // Keeps the low 16 bits, so 0x1006A becomes 0x006A, which is 106. The rules are not applied
    // here: a code loaded from the settings is taken as it is.
    FCode = code & 0xFFFF;
    ShowCode();
}

// Takes effect at the next captured key; the code already held is not checked again.
void THotKeyEdit::SetRules(unsigned invalid, uint32_t replacement)
{
    FInvalid = invalid;
    FReplacement = replacement;
}

// Rebuilds the text from FCode, which also wipes an unfinished modifier preview.
void THotKeyEdit::ShowCode() { setText(hotkey::HotKeyText(FCode)); }

// Turns a key press into one of four results: plain Tab goes to the base class, plain Backspace or
// Delete empties the field, an incomplete combination is only previewed, and a complete one passes
// through the rules into SetHotKey.
void THotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Leaves out the keypad flag, so a keypad key pressed alone counts as having no modifier. The
    // full set in mods is still needed below to tell keypad keys from the others.
    const Qt::KeyboardModifiers held = mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && held == Qt::NoModifier) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // Delete on the keypad is excluded, so it can be captured as a hotkey itself; only the
    // separate Delete key clears the field.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && held == Qt::NoModifier &&
        !(mods & Qt::KeypadModifier)) {
        SetHotKey(0);
        return;
    }
    const uint32_t code = hotkey::ShortcutFromQt(key, mods);
    if (code == 0) {
        // Only modifiers so far: show them, as the key is still to come.
        QString text;
        if (held & Qt::ControlModifier) text += QLatin1String("Ctrl + ");
        if (held & Qt::ShiftModifier) text += QLatin1String("Shift + ");
        if (held & Qt::AltModifier) text += QLatin1String("Alt + ");
        // FCode is untouched during the preview, so pressing Ctrl and letting go brings the former
        // hotkey back. With none of the three modifiers held, the stored hotkey is shown at once.
        setText(text.isEmpty() ? hotkey::HotKeyText(FCode) : text);
        return;
    }
    SetHotKey(hotkey::ApplyHotKeyRules(code, FInvalid, FReplacement));
}

void THotKeyEdit::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // While a modifier is still down the preview stays; once the last one is up, the text returns
    // to the stored code.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) ShowCode();
}

void THotKeyEdit::focusOutEvent(QFocusEvent* event)
{
    // If the focus leaves while Ctrl is held, its release goes to another widget, and "Ctrl + "
    // would remain in the field without this.
    ShowCode();
    QLineEdit::focusOutEvent(event);
}

// --- TZARNSetupForm

TZARNSetupForm::TZARNSetupForm(const std::string& settingsFile, TUserPrompt* prompt, QWidget* parent)
    : TPageForm(prompt, parent), FSettings(std::make_unique<TSettingsStore>(settingsFile))
{
    // Set first as the default picker; a caller may replace it after construction.
    BrowseForFolder = [this](const QString& title) { return DefaultBrowseForFolder(title); };
    CreateControls();
    // Connected only after the controls have their starting values; otherwise a call such as
    // setValue(950) would run its handler and overwrite the user's stored setting.
    Connect();
}

// Defined here because the header only forward-declares TSettingsStore, and unique_ptr needs the
// complete type to delete it.
TZARNSetupForm::~TZARNSetupForm() = default;

void TZARNSetupForm::CreateControls()
{
    CreateBasePanel(QRect(94, 138, 441, 257), QString::fromUtf8("设置"));
    BasePanel->setFont(PageFont(12));
    BasePanel->setStyleSheet(QString::fromLatin1(kPageStyle));
    // The controls below are all descendants of BasePanel, so lending this one widget moves the
    // whole page.
    FLent.SetControls({BasePanel});

    // Game modification settings.
    GroupBox1 = new QGroupBox(QString::fromUtf8(" 游戏修改设置 "), BasePanel);
    GroupBox1->setGeometry(0, 0, 216, 257);
    chkWordAlign = Check(GroupBox1, "按字对齐方式查找以提高速度", QRect(8, 18, 204, 18));
    chkSaveLock = Check(GroupBox1, "保存变量的“锁定”状态", QRect(8, 38, 204, 18));
    Label1 = Label(GroupBox1, "自动锁定刷新频率", QRect(8, 60, 200, 16));
    Label2 = Label(GroupBox1, "慢", QRect(6, 84, 14, 18), Qt::AlignCenter);
    Panel1 = new QFrame(GroupBox1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(22, 80, 170, 26);
    FraqTrackBar = new QSlider(Qt::Horizontal, Panel1);
    FraqTrackBar->setGeometry(2, 1, 166, 24);
    FraqTrackBar->setAccessibleName(QString::fromUtf8("自动锁定刷新频率"));
    // The position runs opposite to the interval: 10 at the slow end stands for 1000 ms, and 1000
    // at the fast end for 10 ms. Changing this range means changing the 1010 in IntervalOfPosition
    // and in ReadModifyControls as well.
    FraqTrackBar->setRange(10, 1000);
    FraqTrackBar->setValue(950);
    FraqTrackBar->setSingleStep(10);
    FraqTrackBar->setPageStep(100);
    FraqTrackBar->setTickInterval(50);
    FraqTrackBar->setTickPosition(QSlider::TicksAbove);
    {
        // A dark slider on the lime panel.
        QPalette p = FraqTrackBar->palette();
        p.setColor(QPalette::Window, QColor(0x00, 0xFF, 0x00));
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::Button, QColor(0x10, 0x30, 0x10));
        p.setColor(QPalette::Highlight, QColor(0x00, 0x60, 0x00));
        FraqTrackBar->setPalette(p);
        FraqTrackBar->setStyleSheet(QStringLiteral("QSlider { background: #00ff00; }"));
    }
    Label3 = Label(GroupBox1, "快", QRect(194, 84, 14, 18), Qt::AlignCenter);
    lblPosition = Label(GroupBox1, "1000ms", QRect(22, 108, 170, 16), Qt::AlignCenter);
    lblMaxResults = Label(GroupBox1, "搜索结果上限", QRect(8, 132, 84, 20));
    MaxResultsEdit = new QSpinBox(GroupBox1);
    MaxResultsEdit->setGeometry(94, 132, 114, 20);
    MaxResultsEdit->setAccessibleName(QString::fromUtf8("搜索结果上限"));
    MaxResultsEdit->setRange(0, kMaxResultsLimit);
    // Qt shows this text in place of the minimum, so the minimum has to stay 0, the value that
    // means no limit.
    MaxResultsEdit->setSpecialValueText(QStringLiteral("不限"));
    MaxResultsEdit->setValue(MaxResultsDefault);
    MaxResultsEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    MaxResultsEdit->setGroupSeparatorShown(false);
    Label5 = Label(GroupBox1, "游戏修改热键", QRect(8, 160, 200, 16));
    ModifyHotKey = new THotKeyEdit(GroupBox1);
    ModifyHotKey->setGeometry(8, 178, 142, 20);
    ModifyHotKey->setAccessibleName(QString::fromUtf8("游戏修改热键"));
    // The replacement is 0, so a refused combination keeps its key and loses its modifiers.
    ModifyHotKey->SetRules(hotkey::HKCOMB_NONE | hotkey::HKCOMB_S | hotkey::HKCOMB_C | hotkey::HKCOMB_A, 0);
    ModifyHotKey->SetHotKey(hotkey::VK_MULTIPLY);
    SpeedButton5 = Button(GroupBox1, "应用", QRect(156, 178, 52, 20));
    SpeedButton1 = Button(GroupBox1, "恢复默认值", QRect(8, 220, 96, 22));

    // Game guide.
    GroupBox2 = new QGroupBox(QString::fromUtf8(" 游戏攻略 "), BasePanel);
    GroupBox2->setGeometry(222, 0, 219, 64);
    chkCheckUpdate = Check(GroupBox2, "启动时自动检测攻略更新", QRect(8, 18, 204, 18));
    chkCheckUpdate->setChecked(zarnkeys::CheckUpdateDefault);
    SpeedButton3 = Button(GroupBox2, "立即更新", QRect(8, 38, 80, 20));

    // Game capture settings.
    GroupBox3 = new QGroupBox(QString::fromUtf8(" 游戏抓图设置 "), BasePanel);
    GroupBox3->setGeometry(222, 68, 219, 189);
    Label4 = Label(GroupBox3, "图像保存为", QRect(8, 18, 66, 20));
    Panel2 = new QFrame(GroupBox3);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(76, 18, 136, 20);
    // Radio buttons exclude each other among siblings, so these two share Panel2 as their parent.
    chkSaveAsBMP = new QRadioButton(QStringLiteral("BMP"), Panel2);
    chkSaveAsBMP->setGeometry(0, 1, 56, 18);
    chkSaveAsJpeg = new QRadioButton(QStringLiteral("JPEG"), Panel2);
    chkSaveAsJpeg->setGeometry(60, 1, 66, 18);
    chkSaveAsJpeg->setChecked(true);
    chkPopupAfterSnap = Check(GroupBox3, "抓图后立即弹出", QRect(8, 42, 204, 18));
    chkPopupAfterSnap->setChecked(true);
    Label7 = Label(GroupBox3, "保存路径", QRect(8, 64, 200, 16));
    SavePathEdit = new QLineEdit(GroupBox3);
    SavePathEdit->setGeometry(8, 82, 176, 20);
    SavePathEdit->setAccessibleName(QString::fromUtf8("保存路径"));
    SpeedButton4 = Button(GroupBox3, "", QRect(188, 82, 22, 20));
    SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton4->setToolTip(QString::fromUtf8("请选择图片路径"));
    SpeedButton4->setAccessibleName(QString::fromUtf8("选择保存路径"));
    Label6 = Label(GroupBox3, "抓图热键", QRect(8, 108, 200, 16));
    SnapHotKey = new THotKeyEdit(GroupBox3);
    SnapHotKey->setGeometry(8, 126, 142, 20);
    SnapHotKey->setAccessibleName(QString::fromUtf8("抓图热键"));
    // HKCOMB_C and HKCOMB_A are not refused here, so this field accepts Ctrl or Alt with a key,
    // unlike the modify hotkey.
    SnapHotKey->SetRules(hotkey::HKCOMB_NONE | hotkey::HKCOMB_S, 0);
    SnapHotKey->SetHotKey(hotkey::VK_DIVIDE);
    SpeedButton6 = Button(GroupBox3, "应用", QRect(156, 126, 52, 20));
    SpeedButton2 = Button(GroupBox3, "恢复默认值", QRect(8, 158, 96, 22));
}

// Each slot runs inside Guarded because an exception must not pass through Qt's event handling.
// The toggled and valueChanged signals also fire when code changes a control, which is how the
// loaders reach the handlers. The two hotkey fields have no connection of their own.
void TZARNSetupForm::Connect()
{
    connect(FraqTrackBar, &QSlider::valueChanged, this, [this] { Guarded([this] { FraqTrackBarChange(); }); });
    connect(chkWordAlign, &QCheckBox::toggled, this, [this] { Guarded([this] { chkWordAlignClick(); }); });
    connect(chkSaveLock, &QCheckBox::toggled, this, [this] { Guarded([this] { chkSaveLockClick(); }); });
    // Fires while the number is being typed: entering 250 can store 2, then 25, then 250.
    connect(MaxResultsEdit, qOverload<int>(&QSpinBox::valueChanged), this,
            [this] { Guarded([this] { MaxResultsEditChange(); }); });
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton5Click(); }); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(); }); });
    connect(chkCheckUpdate, &QCheckBox::toggled, this, [this] { Guarded([this] { chkCheckUpdateClick(); }); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton3Click(); }); });
    // A radio button reports its click when it becomes selected.
    for (QRadioButton* r : {chkSaveAsBMP, chkSaveAsJpeg})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) Guarded([this] { chkSaveAsBMPClick(); });
        });
    connect(chkPopupAfterSnap, &QCheckBox::toggled, this, [this] { Guarded([this] { chkPopupAfterSnapClick(); }); });
    // textChanged, unlike textEdited, also fires for setText; SpeedButton4Click relies on this to
    // have the chosen folder stored.
    connect(SavePathEdit, &QLineEdit::textChanged, this, [this] { Guarded([this] { SavePathEditChange(); }); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton4Click(); }); });
    connect(SpeedButton6, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton6Click(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton2Click(); }); });
}

// Covers only calls that come in through the connections. A handler or loader called directly lets
// its exception reach the caller.
template <typename Fn>
void TZARNSetupForm::Guarded(Fn&& fn)
{
    RunGuarded(Prompt(), std::forward<Fn>(fn));
}

void TZARNSetupForm::AttachToMainWindow(QWidget* host) { FLent.LendTo(host); }

// Reads the file again on each showing, so values written through another store appear. Loading
// before FLent.Show keeps old values from being seen.
void TZARNSetupForm::ShowPage()
{
    ReadModifyControls();
    ReadGuideControls();
    ReadSnapControls();
    FLent.Show();
}

void TZARNSetupForm::HidePage() { FLent.Hide(); }

// Brings the modify controls in line with the file. The default interval of 100 puts the slider at
// 1010 - 100 = 910, and the slider's handler turns that back into 100.
void TZARNSetupForm::ReadModifyControls()
{
    chkWordAlign->setChecked(FSettings->ReadInteger(Modify, AlignStep, AlignStepDefault) == 2);
    chkSaveLock->setChecked(FSettings->ReadBool(Modify, SaveLocked, SaveLockedDefault));
    // The slider clamps: an interval outside 10 ... 1000 comes back as 1000 or 10 and its
    // handler stores that.
    FraqTrackBar->setValue(1010 - FSettings->ReadInteger(Modify, LockInterval, LockIntervalDefault));
    {
        // Shown as read; only the user's own changes are written.
        const QSignalBlocker quiet(MaxResultsEdit);
        // A stored negative count arrives as 0 and so shows as "不限"; blocking the signal keeps
        // that 0 from replacing the stored number.
        MaxResultsEdit->setValue(static_cast<int>(FSettings->ReadMaxResults()));
    }
    // The key needs its namespace because the member ModifyHotKey, the edit field, hides the name
    // inside this class. The same holds for SnapHotKey.
    ModifyHotKey->SetHotKey(static_cast<uint32_t>(FSettings->ReadInteger(Modify, zarnkeys::ModifyHotKey, ModifyHotKeyDefault)));
}

void TZARNSetupForm::ReadGuideControls()
{
    chkCheckUpdate->setChecked(FSettings->ReadBool(Guide, CheckUpdate, CheckUpdateDefault));
}

void TZARNSetupForm::ReadSnapControls()
{
    // Only "BMP", in upper or lower case, selects BMP; other text, such as "png", falls back to
    // JPEG.
    const QString format = QString::fromStdString(FSettings->ReadString(Snap, SaveFormat, SaveFormatDefault));
    // One of the two is always selected: selecting it is what deselects the other.
    if (format.compare(QLatin1String("BMP"), Qt::CaseInsensitive) == 0)
        chkSaveAsBMP->setChecked(true);
    else
        chkSaveAsJpeg->setChecked(true);
    chkPopupAfterSnap->setChecked(FSettings->ReadBool(Snap, PopupAtOnce, PopupAtOnceDefault));
    // The field starts out empty, so the first load changes its text and stores the path shown,
    // even when that is the default.
    SavePathEdit->setText(QString::fromStdString(FSettings->ReadString(Snap, SavePath, DefaultSnapSavePath())));
    SnapHotKey->SetHotKey(static_cast<uint32_t>(FSettings->ReadInteger(Snap, zarnkeys::SnapHotKey, SnapHotKeyDefault)));
}

// Runs for each new position while the slider is dragged. The callback gets no value, so the
// interval must be in the file before it is called; if the write raises, the callback is skipped.
void TZARNSetupForm::FraqTrackBarChange()
{
    const int interval = IntervalOfPosition(FraqTrackBar->value());
    lblPosition->setText(QString::number(interval));
    FSettings->WriteInteger(Modify, LockInterval, interval);
    if (LoadModifySettings) LoadModifySettings();
}

void TZARNSetupForm::chkWordAlignClick()
{
    const int step = chkWordAlign->isChecked() ? 2 : 1;
    FSettings->WriteInteger(Modify, AlignStep, step);
    // The step is passed directly, so a running search task gets it without a reload of the
    // settings.
    if (SetSearchStep) SetSearchStep(step);
}

void TZARNSetupForm::chkSaveLockClick()
{
    FSettings->WriteBool(Modify, SaveLocked, chkSaveLock->isChecked());
    if (SetSaveLocked) SetSaveLocked(chkSaveLock->isChecked());
}

void TZARNSetupForm::MaxResultsEditChange()
{
    FSettings->WriteInteger(Modify, MaxResults, MaxResultsEdit->value());
    if (LoadModifySettings) LoadModifySettings();
}

void TZARNSetupForm::SpeedButton5Click()
{
    // The captured code is stored only here; leaving the page without this click drops it at the
    // next ShowPage.
    FSettings->WriteInteger(Modify, zarnkeys::ModifyHotKey, static_cast<int32_t>(ModifyHotKey->HotKey()));
    if (LoadModifySettings) LoadModifySettings();
    if (HotKeysChanged) HotKeysChanged();
}

void TZARNSetupForm::SpeedButton1Click()
{
    // Groups the five writes into one replacement of the file. If it raises, the controls and the
    // rest of the program keep their present values.
    FSettings->Update([this] {
        FSettings->WriteInteger(Modify, AlignStep, 1);
        FSettings->WriteBool(Modify, SaveLocked, false);
        FSettings->WriteInteger(Modify, LockInterval, LockIntervalDefault);
        FSettings->WriteInteger(Modify, zarnkeys::ModifyHotKey, ModifyHotKeyDefault);
        FSettings->WriteInteger(Modify, MaxResults, MaxResultsDefault);
    });
    // Controls that change state run their handlers and write the same defaults once more. The
    // limit field is silent and unchanged controls send no signal, so the callbacks below are
    // still called explicitly.
    ReadModifyControls();
    if (LoadModifySettings) LoadModifySettings();
    if (HotKeysChanged) HotKeysChanged();
}

void TZARNSetupForm::chkCheckUpdateClick() { FSettings->WriteBool(Guide, CheckUpdate, chkCheckUpdate->isChecked()); }

void TZARNSetupForm::SpeedButton3Click()
{
    if (UpdateGuideNow) UpdateGuideNow();
}

void TZARNSetupForm::chkSaveAsBMPClick()
{
    // Serves both radio buttons. Checking BMP alone is enough, because Qt deselects the old button
    // before the new one reports its selection.
    FSettings->WriteString(Snap, SaveFormat, chkSaveAsBMP->isChecked() ? "BMP" : "JPEG");
    if (LoadSnapSettings) LoadSnapSettings();
}

void TZARNSetupForm::chkPopupAfterSnapClick()
{
    FSettings->WriteBool(Snap, PopupAtOnce, chkPopupAfterSnap->isChecked());
    if (LoadSnapSettings) LoadSnapSettings();
}

// Stores the text at each change, so half-typed paths reach the file too; the folder is neither
// checked nor created here.
void TZARNSetupForm::SavePathEditChange()
{
    FSettings->WriteString(Snap, SavePath, SavePathEdit->text().toStdString());
    if (LoadSnapSettings) LoadSnapSettings();
}

void TZARNSetupForm::SpeedButton4Click()
{
    QString folder = BrowseForFolder ? BrowseForFolder(QString::fromUtf8("请选择图片路径")) : QString();
    // An empty answer means cancelled and leaves the path alone. The loop then strips trailing
    // slashes, so "/home/pics//" becomes "/home/pics", while the length test keeps the root "/"
    // intact.
    if (folder.isEmpty()) return;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // SavePathEditChange does the storing; picking the folder already shown sends no signal and
    // writes nothing.
    SavePathEdit->setText(folder);
}

void TZARNSetupForm::SpeedButton6Click()
{
    FSettings->WriteInteger(Snap, zarnkeys::SnapHotKey, static_cast<int32_t>(SnapHotKey->HotKey()));
    if (LoadSnapSettings) LoadSnapSettings();
    if (HotKeysChanged) HotKeysChanged();
}

void TZARNSetupForm::SpeedButton2Click()
{
    const std::string savePath = DefaultSnapSavePath();
    // Stores the four picture defaults in one replacement of the file; the loader below then shows
    // them, the hotkey included.
    FSettings->Update([&] {
        FSettings->WriteString(Snap, SaveFormat, SaveFormatDefault);
        FSettings->WriteBool(Snap, PopupAtOnce, PopupAtOnceDefault);
        FSettings->WriteString(Snap, SavePath, savePath);
        FSettings->WriteInteger(Snap, zarnkeys::SnapHotKey, SnapHotKeyDefault);
    });
    ReadSnapControls();
    if (LoadSnapSettings) LoadSnapSettings();
    if (HotKeysChanged) HotKeysChanged();
}

QString TZARNSetupForm::DefaultBrowseForFolder(const QString& title)
{
    // Starts at the desktop, or at home where there is no desktop folder (a dialog opened
    // on a missing folder cannot choose anything); only folders can be chosen.
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    // The dialog belongs to the window that holds the lent panel, since this form itself is never
    // shown. Cancelling returns an empty string, which SpeedButton4Click ignores.
    return QFileDialog::getExistingDirectory(BasePanel->window(), title, start, QFileDialog::ShowDirsOnly);
}
