// Every control of Tessel's window and of its find dialog has a name a screen reader can
// say (read through Qt's accessibility interfaces, offscreen).
#include "saveedit/uTesselor.h"
#include "support/AccessibleNames.h"
#include "support/FakeUser.h"

#include <QAction>
#include <QDialog>
#include <gtest/gtest.h>

namespace {

TEST(TesselorNames, EveryInputOfTheWindowAndTheFindDialogHasAName)
{
    TFakeUser user;
    TTesselorForm form(&user, {});
    form.show();
    QStringList unnamed = UnnamedInputs(&form);
    QAction* find = form.findChild<QAction*>("actSearchFind");
    ASSERT_NE(find, nullptr);
    find->trigger();
    auto* dialog = form.findChild<QDialog*>("FindDlg");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    unnamed << UnnamedInputs(dialog);
    EXPECT_TRUE(unnamed.isEmpty()) << "inputs without a name:\n" << unnamed.join('\n').toStdString();
}

}  // namespace
