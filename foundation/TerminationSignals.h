#pragma once

// Ends the event loop cleanly when the process receives SIGTERM or SIGINT (a till being shut
// down, Ctrl+C in a terminal): the loop returns with status 0 and the program's normal exit path
// runs (workers stopped, files closed), instead of dying in the middle of a write. Nothing is
// asked and nothing is sent: what recovery needs is already on disk before each request leaves.
// Call once, after the application object exists and before its event loop runs.
void QuitOnTerminationSignals();
