#pragma once
// The desktop's accessibility bus for tests, read as screen readers read it: a D-Bus session
// bus of the test's own, on which the AT-SPI bus and its registry are started on demand,
// and a reader of the accessible trees that programs publish there (plain D-Bus calls, no
// cache, so every read sees the program as it is now).

#include <QDBusConnection>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

// One accessible object: the bus name of its program and its object path.
struct TAtSpiRef {
    QString Service;
    QString Path;
};

// An object as read at one moment, with the objects below it.
struct TAtSpiNode {
    TAtSpiRef Ref;
    QString Role;  // "push button", "combo box" ...
    QString Name;
    quint64 States = 0;
    QRect Extents;  // on the screen
    std::vector<TAtSpiNode> Children;

    [[nodiscard]] bool Has(int state) const { return (States >> state) & 1u; }
};

// AT-SPI state numbers used by the tests.
enum TAtSpiState { AtSpiChecked = 4, AtSpiEnabled = 8, AtSpiFocusable = 11, AtSpiShowing = 25 };

class TAtSpiBus {
public:
    TAtSpiBus() = default;
    ~TAtSpiBus();
    TAtSpiBus(const TAtSpiBus&) = delete;
    TAtSpiBus& operator=(const TAtSpiBus&) = delete;

    // Starts the session bus for programs on X display `display`; false with the reason in
    // Error() when dbus-daemon is missing or does not come up.
    bool Start(const QString& display);
    // Uses the session bus at `address` instead, started by somebody else.
    bool Attach(const QString& address);
    // `base` plus what a program needs to publish its tree on this bus.
    [[nodiscard]] QProcessEnvironment Environment(QProcessEnvironment base) const;
    [[nodiscard]] const QString& Error() const { return FError; }

    // The application published by process `pid`, waiting for it (the limit only guards
    // against a program that never appears).
    [[nodiscard]] std::optional<TAtSpiRef> WaitForApplication(qint64 pid, int timeoutMs = 120000);

    // The tree under `ref`; with `showingOnly`, objects not on the screen are left out with
    // everything below them. Of the rows of a list or table only the first few are read.
    [[nodiscard]] TAtSpiNode Read(const TAtSpiRef& ref, bool showingOnly);
    // Runs the action named `action` ("Press") of `ref`; false when it has none.
    bool DoAction(const TAtSpiRef& ref, const QString& action);

private:
    bool ConnectAccessibilityBus();
    [[nodiscard]] QString NameOf(const TAtSpiRef& ref);
    [[nodiscard]] std::vector<TAtSpiRef> ChildrenOf(const TAtSpiRef& ref);

    QTemporaryDir FRuntime;
    QProcess FDaemon;
    QString FAddress;
    QString FError;
    std::optional<QDBusConnection> FSession;
    std::optional<QDBusConnection> FA11y;
};

// The first object below `tree` (itself included) with `role` and `name`; null when none.
[[nodiscard]] const TAtSpiNode* FindNode(const TAtSpiNode& tree, const QString& role, const QString& name);

// The controls below `tree` that have no name, each as the trail of roles and names that
// leads to it: every object with a control's role (buttons, boxes, edits, lists, tables,
// tabs, sliders) or that takes the keyboard focus, items of a list or table excepted.
[[nodiscard]] QStringList UnnamedControls(const TAtSpiNode& tree);
