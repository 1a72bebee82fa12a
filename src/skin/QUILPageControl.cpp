/*
 * Keeps a tab bar and a stack of pages in step and lays the pages over the strip within the four
 * band margins. A margin write reaches Realign through TBandSpace's OnChange, and a resize calls
 * it directly. Page switches, whether from a tab or from the program, go through
 * SetActivePageIndex.
 */
#include "skin/QUILPageControl.h"

#include <QPainter>
#include <algorithm>
#include <QStackedWidget>
#include <QTabBar>

int TBandSpace::Value(int index) const { return index >= 0 && index < 4 ? Margins[index] : 0; }

void TBandSpace::SetValue(int index, int value)
{
    // An index outside 0 to 3 is ignored and raises no OnChange.
    if (index < 0 || index >= 4) return;
    Margins[index] = value;
    if (OnChange) OnChange();
}

TQUILPageControl::TQUILPageControl(QWidget* parent)
    : QWidget(parent), TabBar(new QTabBar(this)), Pages(new QStackedWidget(this))
{
    TabBar->setDrawBase(false);
    // The pages lie above the tab strip; only margins that uncover it make tabs usable.
    Pages->raise();
    QObject::connect(TabBar, &QTabBar::currentChanged, Pages, [this](int index) { SetActivePageIndex(index); });
    FBandSpace.OnChange = [this] { Realign(); };
    Realign();
}

int TQUILPageControl::AddPage(QWidget* page, const QString& caption)
{
    // The page goes into the stack before its tab exists: the first addTab emits
    // currentChanged(0), and SetActivePageIndex would refuse that index while the stack is empty.
    const int index = Pages->addWidget(page);
    TabBar->addTab(caption);
    TabBar->adjustSize();
    // QStackedWidget has already made the first page current by now, so this call does not raise
    // OnChange.
    if (Pages->count() == 1) SetActivePageIndex(0);
    return index;
}

int TQUILPageControl::PageCount() const { return Pages->count(); }
QWidget* TQUILPageControl::Page(int index) const { return Pages->widget(index); }
QWidget* TQUILPageControl::ActivePage() const { return Pages->currentWidget(); }
int TQUILPageControl::ActivePageIndex() const { return Pages->currentIndex(); }

void TQUILPageControl::SetActivePage(QWidget* page)
{
    const int index = Pages->indexOf(page);
    if (index >= 0) SetActivePageIndex(index);
}

void TQUILPageControl::SetActivePageIndex(int index)
{
    if (index < 0 || index >= Pages->count()) return;
    // Taken before the switch, and the stack is switched before the tab bar. Setting the tab
    // re-enters this method through currentChanged; that nested call finds the page already
    // current, so OnChange is raised once.
    const bool changed = index != Pages->currentIndex();
    Pages->setCurrentIndex(index);
    TabBar->setCurrentIndex(index);
    if (changed && OnChange) OnChange();
}

QRect TQUILPageControl::AdjustRect() const
{
    // QRect takes its second corner as inclusive, hence the -1. With width 200, Left 10 and Right
    // 20 the pages cover x = 10 to 179, which is 170 pixels.
    return QRect(QPoint(FBandSpace.Left(), FBandSpace.Top()),
                 QPoint(width() - FBandSpace.Right() - 1, height() - FBandSpace.Bottom() - 1));
}

void TQUILPageControl::Realign()
{
    TabBar->move(0, 0);
    TabBar->resize(std::min(TabBar->sizeHint().width(), width()), TabBar->sizeHint().height());
    Pages->setGeometry(AdjustRect());
}

void TQUILPageControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Realign();
}

void TQUILPageControl::paintEvent(QPaintEvent* event)
{
    if (OnEraseBkgnd) {
        OnEraseBkgnd(*this, *event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
}
