// Every control that takes input, on every page of the main window, has a name a screen
// reader can say (read through Qt's accessibility interfaces, offscreen).
#include "modifier/ModifierFixture.h"
#include "support/AccessibleNames.h"

#include "modifier/PointerScanDialog.h"
#include "modifier/uValueEdit.h"
#include "session/Workspace.h"
#include "ui/EventGuard.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessibleNames, EveryInputOfEveryPageHasAName)
{
    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    form.show();
    QStringList unnamed = UnnamedInputs(&form);
    // The memory page and back, then the other pages and back to the modify page.
    for (const char* code : {"BTN_MEM", "BTN_MEM", "BTN_ATC", "BTN_SNA", "BTN_SET", "BTN_MOD"}) {
        ASSERT_TRUE(RunGuarded(w.User, [&] { form.BkSkinMouseUpNotify(code); })) << code;
        unnamed << UnnamedInputs(&form);
    }
    unnamed.removeDuplicates();
    EXPECT_TRUE(unnamed.isEmpty()) << "inputs without a name:\n" << unnamed.join('\n').toStdString();
}

TEST(AccessibleNames, EveryInputOfTheRowEditorAndThePointerScanHasAName)
{
    TValueEditorForm editor;
    editor.show();
    TWorkspace workspace;
    TFakeUser user;
    TPointerScanDialog scan(nullptr, workspace, user);
    scan.show();
    const QStringList unnamed = UnnamedInputs(&editor) + UnnamedInputs(&scan);
    EXPECT_TRUE(unnamed.isEmpty()) << "inputs without a name:\n" << unnamed.join('\n').toStdString();
}

}  // namespace
