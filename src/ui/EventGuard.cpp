/*
 * Turns an exception in flight into an error box or silence. ReportCurrentException rethrows it to
 * sort it by type, and notify does this for whatever escapes an event handler, which then counts
 * as not handled.
 */
#include "ui/EventGuard.h"

#include "core/Exceptions.h"

#include <new>

void ReportCurrentException(TUserPrompt& prompt) noexcept
{
    try {
        throw;
    } catch (const EAbort&) {
        // The silent abort: a cancelled question or a stopped command.
    } catch (const Exception& e) {
        // Showing the box can throw too, and an exception leaving this noexcept function would end
        // the program.
        try {
            prompt.ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            prompt.ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            prompt.ShowError(QStringLiteral("Unknown error"));
        } catch (...) {
        }
    }
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TGuardedApplication::~TGuardedApplication() = default;

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException(FPrompt ? *FPrompt : FBoxes);
        return false;
    }
}
