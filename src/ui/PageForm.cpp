/*
 * Builds what the page forms have in common: the hidden base panel, the font, the splitter and the
 * prompt. The panel starts as a child of the form and leaves it when the page is attached.
 */
#include "ui/PageForm.h"

#include <QFrame>
#include <QSplitter>

TPageForm::TPageForm(TUserPrompt* prompt, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), FPrompt(prompt)
{
}

TPageForm::~TPageForm() = default;

QFont TPageForm::PageFont(int pixels, bool bold)
{
    QFont font(QString::fromUtf8("宋体"));
    // Qt tries the families in this order.
    font.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFrame* TPageForm::CreateBasePanel(const QRect& geometry, const QString& name)
{
    BasePanel = new QFrame(this);
    BasePanel->setObjectName(QStringLiteral("BasePanel"));
    BasePanel->setAccessibleName(name);
    BasePanel->setGeometry(geometry);
    BasePanel->setFrameShape(QFrame::NoFrame);
    BasePanel->hide();
    return BasePanel;
}

QSplitter* TPageForm::CreateSplitter(QWidget* parent, const char* handleColour)
{
    auto* splitter = new QSplitter(Qt::Horizontal, parent);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setHandleWidth(3);
    splitter->setChildrenCollapsible(false);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(QLatin1String(handleColour)));
    return splitter;
}

TUserPrompt& TPageForm::Prompt()
{
    if (FPrompt) return *FPrompt;
    // Made at the first call, and its parent stays fixed from then on: the host's window if the
    // panel is attached by then, otherwise the window that holds this form.
    if (!FOwnPrompt) FOwnPrompt = std::make_unique<TMessageBoxPrompt>(BasePanel ? BasePanel->window() : window());
    return *FOwnPrompt;
}
