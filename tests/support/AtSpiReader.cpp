#include "support/AtSpiReader.h"

#include "support/WaitFor.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
// Only a program that hangs takes this long to answer.
constexpr int kCallLimitMs = 60000;

QDBusMessage Call(QDBusConnection& bus, const TAtSpiRef& ref, const QString& iface, const QString& method,
                  const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(ref.Service, ref.Path, iface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallLimitMs);
}

QVariant First(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QVariant();
    return reply.arguments().front();
}

const QStringList kControlRoles = {
    "push button", "toggle button", "check box", "radio button", "combo box", "text", "entry", "password text",
    "spin button", "slider", "list", "list box", "tree", "tree table", "table", "page tab", "page tab list",
    "menu item", "check menu item", "radio menu item",
};
// Items take their names from their content, which may be empty.
const QStringList kItemRoles = {"list item", "table cell", "tree item", "column header", "row header"};
const QStringList kRowHolders = {"list", "list box", "tree", "tree table", "table"};
constexpr int kRowsRead = 64;

void CollectUnnamed(const TAtSpiNode& node, const QString& trail, QStringList& out)
{
    const QString here = trail + " / " + node.Role + ":" + node.Name;
    if (kItemRoles.contains(node.Role)) return;
    if (node.Name.isEmpty() && (kControlRoles.contains(node.Role) || node.Has(AtSpiFocusable))) out << here;
    for (const TAtSpiNode& c : node.Children) CollectUnnamed(c, here, out);
}

}  // namespace

TAtSpiBus::~TAtSpiBus()
{
    if (FA11y) QDBusConnection::disconnectFromBus(FA11y->name());
    if (FSession) QDBusConnection::disconnectFromBus(FSession->name());
    if (FDaemon.state() != QProcess::NotRunning) {
        // The bus launcher and the registry end with the bus that started them.
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(30000)) FDaemon.kill();
        FDaemon.waitForFinished(30000);
    }
}

bool TAtSpiBus::Start(const QString& display)
{
    if (!FRuntime.isValid()) {
        FError = "no temporary folder";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    // The bus launcher names its socket after the runtime folder: one of our own, so
    // tests side by side do not meet on the user's accessibility bus.
    env.insert("XDG_RUNTIME_DIR", FRuntime.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("AT_SPI_BUS_ADDRESS");
    FDaemon.setProcessEnvironment(env);
    FDaemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FDaemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!FDaemon.waitForStarted(30000)) {
        FError = "dbus-daemon cannot be started: " + FDaemon.errorString();
        return false;
    }
    while (!FDaemon.canReadLine() && FDaemon.state() == QProcess::Running) FDaemon.waitForReadyRead(kCallLimitMs);
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    if (FAddress.isEmpty()) {
        FError = "dbus-daemon gave no address: " + QString::fromUtf8(FDaemon.readAllStandardError());
        return false;
    }
    return ConnectAccessibilityBus();
}

bool TAtSpiBus::Attach(const QString& address)
{
    FAddress = address;
    return ConnectAccessibilityBus();
}

QProcessEnvironment TAtSpiBus::Environment(QProcessEnvironment base) const
{
    base.insert("DBUS_SESSION_BUS_ADDRESS", FAddress);
    base.remove("AT_SPI_BUS_ADDRESS");
    // Qt publishes its tree only when a screen reader asks, unless told to always.
    base.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    base.remove("QT_ACCESSIBILITY");
    return base;
}

bool TAtSpiBus::ConnectAccessibilityBus()
{
    static int connections = 0;
    const QString tag = QString("zarn-atspi-%1").arg(++connections);
    FSession = QDBusConnection::connectToBus(FAddress, tag + "-session");
    if (!FSession->isConnected()) {
        FError = "cannot connect to the session bus: " + FSession->lastError().message();
        return false;
    }
    // Asking starts the bus launcher, which starts the accessibility bus.
    const QDBusMessage reply =
        Call(*FSession, {"org.a11y.Bus", "/org/a11y/bus"}, "org.a11y.Bus", "GetAddress");
    const QString address = First(reply).toString();
    if (address.isEmpty()) {
        FError = "no accessibility bus (at-spi2-core): " + reply.errorMessage();
        return false;
    }
    FA11y = QDBusConnection::connectToBus(address, tag + "-a11y");
    if (!FA11y->isConnected()) {
        FError = "cannot connect to the accessibility bus: " + FA11y->lastError().message();
        return false;
    }
    return true;
}

std::vector<TAtSpiRef> TAtSpiBus::ChildrenOf(const TAtSpiRef& ref)
{
    std::vector<TAtSpiRef> children;
    const QVariant v = First(Call(*FA11y, ref, kAccessible, "GetChildren"));
    if (!v.canConvert<QDBusArgument>()) return children;
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        children.push_back({service, path.path()});
    }
    arg.endArray();
    return children;
}

QString TAtSpiBus::NameOf(const TAtSpiRef& ref)
{
    const QVariant v = First(Call(*FA11y, ref, "org.freedesktop.DBus.Properties", "Get", {kAccessible, "Name"}));
    return v.value<QDBusVariant>().variant().toString();
}

std::optional<TAtSpiRef> TAtSpiBus::WaitForApplication(qint64 pid, int timeoutMs)
{
    std::optional<TAtSpiRef> found;
    WaitFor([&] {
        for (const TAtSpiRef& app : ChildrenOf({kRegistry, kRoot})) {
            const QDBusMessage owner =
                Call(*FA11y, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", {app.Service});
            // Published once its window is there.
            if (First(owner).toLongLong() == pid && !ChildrenOf(app).empty()) {
                found = app;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

TAtSpiNode TAtSpiBus::Read(const TAtSpiRef& ref, bool showingOnly)
{
    TAtSpiNode node;
    node.Ref = ref;
    node.Name = NameOf(ref);
    node.Role = First(Call(*FA11y, ref, kAccessible, "GetRoleName")).toString();
    const QVariant states = First(Call(*FA11y, ref, kAccessible, "GetState"));
    if (states.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = states.value<QDBusArgument>();
        arg.beginArray();
        for (int word = 0; !arg.atEnd() && word < 2; ++word) {
            quint32 bits = 0;
            arg >> bits;
            node.States |= quint64(bits) << (32 * word);
        }
        arg.endArray();
    }
    const QVariant extents = First(Call(*FA11y, ref, "org.a11y.atspi.Component", "GetExtents", {0u}));
    if (extents.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = extents.value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        node.Extents = QRect(x, y, w, h);
    }
    if (kItemRoles.contains(node.Role)) return node;  // rows of lists and tables: their content
    // A list may hold thousands of rows: enough for its headers and first rows.
    const bool rows = kRowHolders.contains(node.Role);
    int read = 0;
    for (const TAtSpiRef& c : ChildrenOf(ref)) {
        if (rows && ++read > kRowsRead) break;
        TAtSpiNode child = Read(c, showingOnly);
        if (showingOnly && child.Role != "application" && !child.Has(AtSpiShowing)) continue;
        node.Children.push_back(std::move(child));
    }
    return node;
}

bool TAtSpiBus::DoAction(const TAtSpiRef& ref, const QString& action)
{
    const QVariant v = First(Call(*FA11y, ref, "org.a11y.atspi.Action", "GetActions"));
    if (!v.canConvert<QDBusArgument>()) return false;
    const QDBusArgument arg = v.value<QDBusArgument>();
    int index = -1;
    arg.beginArray();
    for (int i = 0; !arg.atEnd(); ++i) {
        QString name, description, keys;
        arg.beginStructure();
        arg >> name >> description >> keys;
        arg.endStructure();
        if (index < 0 && name.compare(action, Qt::CaseInsensitive) == 0) index = i;
    }
    arg.endArray();
    if (index < 0) return false;
    return First(Call(*FA11y, ref, "org.a11y.atspi.Action", "DoAction", {index})).toBool();
}

const TAtSpiNode* FindNode(const TAtSpiNode& tree, const QString& role, const QString& name)
{
    if (tree.Role == role && tree.Name == name) return &tree;
    for (const TAtSpiNode& c : tree.Children)
        if (const TAtSpiNode* n = FindNode(c, role, name)) return n;
    return nullptr;
}

QStringList UnnamedControls(const TAtSpiNode& tree)
{
    QStringList out;
    CollectUnnamed(tree, QString(), out);
    return out;
}
