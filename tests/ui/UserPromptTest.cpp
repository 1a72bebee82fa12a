// The real message box shows the icon asked for and makes the asked button the one that
// Enter presses.
#include "ui/UserPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// `enter` serves twice: it is passed to Ask as the button Enter should press, and it is the answer
// expected back.
struct BoxCase {
    const char* name;
    TPromptButtons buttons;
    TPromptIcon icon;
    TPromptAnswer enter;
    QMessageBox::Icon shownIcon;
    QMessageBox::StandardButton shownDefault;
};

class MessageBoxPromptTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxPromptTest, EnterPressesTheAskedButton)
{
    TMessageBoxPrompt prompt(nullptr);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool seen = false;
    // Looks at the box once it is up, then answers as Enter would.
    std::function<void()> look = [&] {
        // No modal box exists until Ask has opened one, so the function queues itself again every
        // 10 ms until the cast succeeds.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, look);
            return;
        }
        seen = true;
        icon = box->icon();
        defaultButton = box->standardButton(box->defaultButton());
        // The click closes the box and lets Ask return, so the icon and button must be read before
        // it.
        box->defaultButton()->click();
    };
    // Queued before Ask, because Ask holds this function until the box is answered; the timer
    // fires in the box's own event loop.
    QTimer::singleShot(0, look);
    const TPromptAnswer answer = prompt.Ask("text", "caption", GetParam().buttons, GetParam().icon, GetParam().enter);
    // Checked first, since the recorded values are mere initial ones if no box was seen.
    ASSERT_TRUE(seen);
    EXPECT_EQ(icon, GetParam().shownIcon);
    EXPECT_EQ(defaultButton, GetParam().shownDefault);
    EXPECT_EQ(answer, GetParam().enter);
}

// Yes, No and Cancel each take a turn as default, so a box with one fixed default button would
// fail.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxPromptTest,
    ::testing::Values(
        BoxCase{"NoOnAQuestion", TPromptButtons::YesNo, TPromptIcon::Question, TPromptAnswer::No,
                QMessageBox::Question, QMessageBox::No},
        BoxCase{"YesOnAWarning", TPromptButtons::YesNo, TPromptIcon::Warning, TPromptAnswer::Yes,
                QMessageBox::Warning, QMessageBox::Yes},
        BoxCase{"CancelOfThree", TPromptButtons::YesNoCancel, TPromptIcon::Question, TPromptAnswer::Cancel,
                QMessageBox::Question, QMessageBox::Cancel},
        BoxCase{"OkWithoutIcon", TPromptButtons::Ok, TPromptIcon::None, TPromptAnswer::Ok, QMessageBox::NoIcon,
                QMessageBox::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
