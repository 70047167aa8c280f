#pragma once

// Ends the event loop cleanly when the process receives SIGTERM or SIGINT (a till being shut
// down, Ctrl+C in a terminal): the loop returns with status 0 and the program's normal exit path
// runs (workers stopped, files closed), instead of dying in the middle of a write. Nothing is
// asked and nothing is sent: what recovery needs is already on disk before each request leaves.
// Call once, after the application object exists and before its event loop runs.
void QuitOnTerminationSignals();

// The process-wide "quitting" state: set by the main window's close path and by SIGTERM/SIGINT
// (from the signal handler itself, before the event loop has seen the signal). Once it is set,
// no order, refund, query, authorisation or print starts. Safe from any thread.
bool Quitting();
// Sets or (tests starting a new terminal in the same process) clears the state.
void SetQuitting(bool on = true);
