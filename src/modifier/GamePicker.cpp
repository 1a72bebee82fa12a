#include "modifier/GamePicker.h"

#include "memory/TaskWindows.h"
#include "modifier/DropDownCombo.h"
#include "platform/ProcessEnum.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <string>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TGamePicker::TGamePicker(QWidget* parent) : QObject(parent)
{
    lblGameName = new QLabel(U("游戏名称："), parent);
    lblGameName->setGeometry(130, 62, 120, 18);
    QFont bold = parent->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    lblGameName->setFont(bold);
    lblGameName->setStyleSheet("color: white; background: transparent;");
    lblGameName->setAttribute(Qt::WA_TranslucentBackground);
    lblGameName->adjustSize();

    lblProcessHint = new QLabel(U("← 选择游戏进程后开始搜索"), parent);
    lblProcessHint->setAccessibleName(U("进程提示"));
    lblProcessHint->setGeometry(300, 84, 250, 20);
    QFont hint = parent->font();
    hint.setPixelSize(12);
    lblProcessHint->setFont(hint);
    lblProcessHint->setStyleSheet("color: #8a948c; background: transparent;");
    lblProcessHint->setAttribute(Qt::WA_TranslucentBackground);

    ProcessList = new TDropDownCombo(parent);
    ProcessList->setObjectName("ProcessList");
    ProcessList->setAccessibleName(U("游戏进程"));
    ProcessList->setEditable(true);
    ProcessList->lineEdit()->setAccessibleName(U("游戏进程"));
    ProcessList->setInsertPolicy(QComboBox::NoInsert);
    ProcessList->setGeometry(127, 84, 162, 20);
    ProcessList->completer()->setFilterMode(Qt::MatchContains);
    ProcessList->completer()->setCompletionMode(QCompleter::PopupCompletion);
    ProcessList->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // Item texts are longer than the box: the lists open as wide as their longest item
    // (FitListWidth), and the box's tooltip holds the whole text of the item it shows.
    ProcessList->completer()->popup()->setStyleSheet(
        "background: black; color: lime; selection-background-color: #1f7a1f; selection-color: white;");
    ProcessList->OnDropDown = [this] {
        if (OnDropDown) OnDropDown();
    };
    // Show the start of a picked item (its process id and caption), not its end.
    connect(ProcessList, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        QTimer::singleShot(0, ProcessList, [this] { ProcessList->lineEdit()->setCursorPosition(0); });
    });
    connect(ProcessList, &QComboBox::currentTextChanged, ProcessList, &QWidget::setToolTip);
    connect(ProcessList, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (OnPick) OnPick();
    });
}

void TGamePicker::Refresh(int attachedPid)
{
    const QSignalBlocker block(ProcessList);
    ProcessList->clear();
    TTaskList tasks;
    GetTaskList(tasks);
    const auto add = [this](const TTaskInfo& task) {
        ProcessList->addItem(QString::fromStdString(TaskItemText(task)), static_cast<int>(task.ProcessID));
    };
    // Never this program itself: its memory is no game.
    const uint32_t self = platform::CurrentProcessId();
    for (const TTaskInfo& task : tasks)
        if (task.Wnd != 0 && task.ProcessID != self) add(task);
    // Games without a window of their own (started from a terminal, like the demo game)
    // follow: the user's own processes, whether or not their memory may be read (picking
    // one that may not says so). They carry their process id instead of a caption, newest
    // first, so that two copies of one program can be told apart and a game just started
    // is near the top.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
        if (it->Wnd != 0 || it->ProcessID == self || it->ExeName.empty() || !platform::IsOwnProcess(it->ProcessID))
            continue;
        TTaskInfo task = *it;
        task.Caption = "PID " + std::to_string(task.ProcessID);
        add(task);
    }

    // Only the attached game is shown: a game merely offered (say, one with a table file)
    // would look attached while searches and locks have no process.
    const int selected = attachedPid != 0 ? ProcessList->findData(attachedPid) : -1;
    ProcessList->setCurrentIndex(selected);
    if (selected < 0) ProcessList->setEditText(QString());
    FitListWidth();
}

void TGamePicker::FitListWidth()
{
    QAbstractItemView* list = ProcessList->view();
    list->ensurePolished();
    // The widest item with the list's margins, frame and scroll bar; never wider than
    // the screen.
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (ProcessList->count() > ProcessList->maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    if (const QScreen* screen = ProcessList->screen()) width = std::min(width, screen->availableGeometry().width());
    list->setMinimumWidth(width);
    ProcessList->completer()->popup()->setMinimumWidth(width);
}

bool TGamePicker::Select(int pid)
{
    const int index = ProcessList->findData(pid);
    if (index < 0) return false;
    ProcessList->setCurrentIndex(index);
    return true;
}

void TGamePicker::AddAndSelect(const QString& text, int pid)
{
    ProcessList->addItem(text, pid);
    ProcessList->setCurrentIndex(ProcessList->count() - 1);
    FitListWidth();
}

int TGamePicker::SelectedPid() const
{
    const int index = ProcessList->currentIndex();
    return index < 0 ? 0 : ProcessList->itemData(index).toInt();
}

bool TGamePicker::HasSelection() const { return ProcessList->currentIndex() >= 0; }

void TGamePicker::ShowHint(bool attached) { lblProcessHint->setVisible(!ProcessList->isHidden() && !attached); }

void TGamePicker::SetEnabled(bool enabled) { ProcessList->setEnabled(enabled); }

void TGamePicker::SetVisible(bool visible)
{
    lblGameName->setVisible(visible);
    ProcessList->setVisible(visible);
    if (!visible) lblProcessHint->hide();
}
