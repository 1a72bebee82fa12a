/*
 * Turns readable data on the X11 connection into HookKey signals. OpenHook ties a socket notifier
 * to the connection's descriptor, and ReadPresses drains the queue whenever it fires. Each press
 * is first decided inside the key reader's callback, then announced in a second pass. The setters
 * that talk to the server drain the queue too, and do nothing while the hook is closed.
 */
#include "hotkey/HotKeyWatcher.h"

#include "platform/X11HotKeys.h"

#include <QSocketNotifier>

#include <utility>

THotKeyWatcher::THotKeyWatcher(QObject* parent) : QObject(parent) {}

THotKeyWatcher::~THotKeyWatcher() { CloseHook(); }

bool THotKeyWatcher::OpenHook(const QByteArray& display)
{
    // Closing first means that a failed open leaves the hook closed, even if it was open before.
    CloseHook();
    auto keys = std::make_unique<platform::TX11HotKeys>();
    if (!keys->Open(display.isEmpty() ? nullptr : display.constData())) return false;
    FKeys = std::move(keys);
    FNotifier = new QSocketNotifier(FKeys->FileDescriptor(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &THotKeyWatcher::ReadPresses);
    return true;
}

void THotKeyWatcher::CloseHook()
{
    // The notifier goes before the connection whose descriptor it watches. Both steps accept null,
    // so repeated calls are harmless.
    delete FNotifier;
    FNotifier = nullptr;
    FKeys.reset();
}

bool THotKeyWatcher::IsOpen() const { return FKeys != nullptr; }

std::vector<uint32_t> THotKeyWatcher::SetHotKeys(uint32_t modifyHotKey, uint32_t snapHotKey)
{
    // An empty list also comes back from a closed hook, so it proves successful grabs only while
    // IsOpen is true.
    if (!FKeys) return {};
    std::vector<uint32_t> failed = FKeys->SetHotKeys({modifyHotKey, snapHotKey});
    // Replies read while grabbing may have queued presses the notifier will not see.
    ReadPresses();
    return failed;
}

void THotKeyWatcher::SetPassThrough(bool on)
{
    if (!FKeys) return;
    FKeys->SetPassThrough(on);
    ReadPresses();
}

QString THotKeyWatcher::NoX11Message()
{
    return QString::fromUtf8("热键需要 X11 桌面：没有找到 X11 显示，本次运行热键不可用。");
}

void THotKeyWatcher::SetOwnWindowTest(std::function<bool(uint32_t window)> isOwn) { FIsOwn = std::move(isOwn); }

void THotKeyWatcher::SetDecision(std::function<hotkey::THookKeyAction(const hotkey::THookKeyParams&, bool)> decide)
{
    FDecide = std::move(decide);
}

namespace {

hotkey::THookKeyParams ParamsOf(const platform::TX11KeyPress& p)
{
    hotkey::THookKeyParams params;
    params.WParam = p.VirtualKey;
    params.LParam = p.MouseKeyFlags;
    params.AltDown = p.AltDown;
    return params;
}

}  // namespace

void THotKeyWatcher::ReadPresses()
{
    if (!FKeys) return;
    const auto ownFocus = [this](const platform::TX11KeyPress& p) {
        if (!FIsOwn) return false;
        // One match anywhere on the path makes the press our own; an empty path counts as foreign.
        for (const uint32_t w : p.FocusPath)
            if (FIsOwn(w)) return true;
        return false;
    };
    struct TDecided {
        platform::TX11KeyPress Press;
        bool Own;
        hotkey::THookKeyAction Action;
    };
    // The list is local and holds copies, so a slot that calls SetHotKeys, and thereby re-enters
    // this method, does not disturb the loop below.
    std::vector<TDecided> decided;
    (void)FKeys->ReadPresses([&](const platform::TX11KeyPress& p) {
        TDecided d{p, ownFocus(p), {}};
        // This stands only without FDecide, whose result replaces the whole action, Answer
        // included.
        d.Action.Answer = 1;
        if (FDecide) d.Action = FDecide(ParamsOf(p), d.Own);
        decided.push_back(d);
        return d.Action.Answer == 1;
    });
    // Acted on only now that the keyboard runs again: the actions may show dialogs.
    for (const TDecided& d : decided)
        emit HookKey(ParamsOf(d.Press), d.Press.Time, d.Own, d.Action, d.Press.FrontWindow);
}
