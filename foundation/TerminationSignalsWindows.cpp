#include "TerminationSignals.h"

#include <QCoreApplication>

#include <windows.h>

namespace {

// A hidden top-level window of our own: Windows tells every top-level window (never a
// message-only one) that the session ends, and this one exists whether or not Qt has made a
// native window yet, or makes any at all (the offscreen platform, a program without widgets).
constexpr wchar_t SessionWindowClass[] = L"ScanpaySession";

void EndLoop()
{
    SetQuitting();
    // Every event loop of the thread ends, a modal box's included.
    QCoreApplication::exit(0);
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // FALSE: another program refused and the session goes on, and so does the till.
        if (wParam) {
            SetQuitting();
            RunEndingWork();
            EndLoop();
        }
        return 0;
    case WM_CLOSE:
        EndLoop();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    SetQuitting();
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &EndLoop, Qt::QueuedConnection);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console closes or the session ends: Windows ends the process as soon as this returns,
    // so it never does; the program's own exit path ends the process, and this thread with it.
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

void QuitOnTerminationSignals()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = SessionWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = SessionWindowClass;
    RegisterClassW(&windowClass);
    // Never shown; it lives as long as the process and the thread that made it pumps its messages.
    CreateWindowExW(0, SessionWindowClass, L"scanpay", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}
