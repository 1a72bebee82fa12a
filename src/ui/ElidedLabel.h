#pragma once
// A one-line label that ends its text with "…" where the text is wider than the label, so
// a crowded bar never shows half a character; the whole text is in the tool tip.

#include <QLabel>

class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
