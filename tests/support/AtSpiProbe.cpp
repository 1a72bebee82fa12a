// zarn-atspi-probe: finds a control of a running program by its role and name over the
// AT-SPI bus of the session bus in $DBUS_SESSION_BUS_ADDRESS, so a script can click it with
// real input wherever the program put it.
//
//   zarn-atspi-probe centre PID ROLE NAME       the middle of the control, "X Y" on the screen
//   zarn-atspi-probe first-row PID ROLE NAME    the middle of the first row of a list or tree
//
// Waits until the program shows the control; ends with 1 when it never does.

#include "support/AtSpiReader.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

const TAtSpiNode* FirstRow(const TAtSpiNode& list)
{
    for (const TAtSpiNode& c : list.Children)
        if (c.Role == "list item" || c.Role == "tree item" || c.Role == "table cell") return &c;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString how = args.value(1);
    if (args.size() != 5 || (how != "centre" && how != "first-row")) {
        std::fprintf(stderr, "usage: zarn-atspi-probe centre|first-row PID ROLE NAME\n");
        return 2;
    }
    TAtSpiBus bus;
    if (!bus.Attach(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))) {
        std::fprintf(stderr, "zarn-atspi-probe: %s\n", qPrintable(bus.Error()));
        return 1;
    }
    const std::optional<TAtSpiRef> program = bus.WaitForApplication(args[2].toLongLong());
    if (!program) {
        std::fprintf(stderr, "zarn-atspi-probe: process %s is not on the accessibility bus\n", qPrintable(args[2]));
        return 1;
    }
    QRect where;
    WaitFor([&] {
        const TAtSpiNode screen = bus.Read(*program, true);
        const TAtSpiNode* node = FindNode(screen, args[3], args[4]);
        if (node != nullptr && how == "first-row") node = FirstRow(*node);
        if (node == nullptr || node->Extents.isEmpty()) return false;
        where = node->Extents;
        return true;
    }, 120000);
    if (where.isEmpty()) {
        std::fprintf(stderr, "zarn-atspi-probe: no %s \"%s\" shown\n", qPrintable(args[3]), qPrintable(args[4]));
        return 1;
    }
    std::printf("%d %d\n", where.center().x(), where.center().y());
    return 0;
}
