#pragma once
// TQUILPageControl: a page control whose pages fill a rectangle set by four margins
// (TBandSpace), so that its tab strip and frame lie under the pages and the skin around
// it shows through. Pages are switched by the program, not by tabs.

#include <QPaintEvent>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QTabBar;

// The four margins between the page control's client edges and its page area. Writing
// any of them (even with the same value) raises OnChange.
class TBandSpace {
public:
    TBandSpace() = default;
    TBandSpace(const TBandSpace&) = delete;
    TBandSpace& operator=(const TBandSpace&) = delete;

    // Index 0 Left, 1 Top, 2 Right, 3 Bottom.
    [[nodiscard]] int Value(int index) const;
    void SetValue(int index, int value);

    [[nodiscard]] int Left() const { return Value(0); }
    [[nodiscard]] int Top() const { return Value(1); }
    [[nodiscard]] int Right() const { return Value(2); }
    [[nodiscard]] int Bottom() const { return Value(3); }
    void SetLeft(int v) { SetValue(0, v); }
    void SetTop(int v) { SetValue(1, v); }
    void SetRight(int v) { SetValue(2, v); }
    void SetBottom(int v) { SetValue(3, v); }

    std::function<void()> OnChange;

private:
    int Margins[4] = {0, 0, 0, 0};
};

class TQUILPageControl : public QWidget {
public:
    explicit TQUILPageControl(QWidget* parent = nullptr);

    // Adds a page with its tab caption; the page becomes a child of the control. The
    // first page added becomes the active one.
    int AddPage(QWidget* page, const QString& caption);
    [[nodiscard]] int PageCount() const;
    [[nodiscard]] QWidget* Page(int index) const;
    [[nodiscard]] QWidget* ActivePage() const;
    void SetActivePage(QWidget* page);
    [[nodiscard]] int ActivePageIndex() const;
    void SetActivePageIndex(int index);

    [[nodiscard]] TBandSpace& BandSpace() { return FBandSpace; }
    [[nodiscard]] const TBandSpace& BandSpace() const { return FBandSpace; }

    // The page area in client coordinates: left BandSpace.Left, top BandSpace.Top, right
    // client width - BandSpace.Right, bottom client height - BandSpace.Bottom (exclusive).
    [[nodiscard]] QRect AdjustRect() const;

    // Replaces the control's own background painting when assigned.
    std::function<void(TQUILPageControl& sender, QPaintEvent& event)> OnEraseBkgnd;
    // Raised after the active page changed.
    std::function<void()> OnChange;

    [[nodiscard]] QTabBar* Tabs() const { return TabBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Realign();

    TBandSpace FBandSpace;
    QTabBar* TabBar;
    QStackedWidget* Pages;
};
