#pragma once

#include <functional>

// Ends the event loop cleanly when the till is shut down or its user logs off, or on Ctrl+C: the
// loop returns with status 0 and the program's normal exit path runs (workers stopped, files
// closed), instead of dying in the middle of a write. On Linux that is SIGTERM and SIGINT; on
// Windows the end of the session (WM_QUERYENDSESSION, WM_ENDSESSION), a console's Ctrl+C,
// Ctrl+Break or close, and WM_CLOSE to the program's own hidden window (taskkill without /F).
// Nothing is asked and nothing is sent: what recovery needs is already on disk before each
// request leaves, so the end of a session is never held up. Call once, after the application
// object exists and before its event loop runs.
void QuitOnTerminationSignals();

// The program's last work after its event loop (the receipt being printed finishing, the workers
// stopped): main() calls RunEndingWork() once exec() has returned. Windows may end the process as
// soon as WM_ENDSESSION is answered, so there that message runs the work first, before it
// answers. The work runs once whichever comes first; RunEndingWork() without work set does nothing.
void SetEndingWork(std::function<void()> work);
void RunEndingWork();

// The process-wide "quitting" state: set by the main window's close path and by the requests
// above (on Linux from the signal handler itself, before the event loop has seen the signal).
// Once it is set, no order, refund, query, authorisation or print starts. Safe from any thread.
bool Quitting();
// Sets or (tests starting a new terminal in the same process) clears the state.
void SetQuitting(bool on = true);
