#include "EndRequest.h"

#include <QProcess>

#include <windows.h>

namespace {

// Every top-level window of the process, as Windows tells each one that the session ends.
QList<HWND> WindowsOf(qint64 pid)
{
    struct Search
    {
        DWORD pid;
        QList<HWND> found;
    } search {DWORD(pid), {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid)
                s->found.append(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Asks every window whether the session may end; true when all agree.
bool AllAgree(const QList<HWND>& windows)
{
    for (HWND window : windows) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer)
            || !answer)
            return false;
    }
    return true;
}

// Tells every window whether the session ends. The answers mean nothing; a window of a thread
// that has left its message loop to end the program answers no more, so each gets a second.
void TellEnd(const QList<HWND>& windows, bool ends)
{
    for (HWND window : windows) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_ENDSESSION, ends ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 1000, &answer);
    }
}

} // namespace

QList<EndRequest> EndRequests()
{
    return {{QStringLiteral("close"), EndRequest::Ends},
            {QStringLiteral("end of session"), EndRequest::EndsOnceAnswered},
            {QStringLiteral("end of session called off"), EndRequest::KeepsRunning}};
}

bool RequestEnd(const QProcess& child, const QString& name)
{
    const QList<HWND> windows = WindowsOf(child.processId());
    if (windows.isEmpty())
        return false;
    if (name == QLatin1String("close")) {
        // What taskkill without /F does.
        for (HWND window : windows)
            PostMessageW(window, WM_CLOSE, 0, 0);
        return true;
    }
    if (!AllAgree(windows))
        return false;
    TellEnd(windows, name == QLatin1String("end of session"));
    return true;
}
