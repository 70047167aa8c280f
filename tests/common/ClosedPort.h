#pragma once

#include <QtGlobal>

// A loopback port that refuses every connection until the test program ends. A socket bound to it
// and never listening holds it: a connection gets a reset at once, and no other program can take
// the port meanwhile (a port merely bound and closed again could be taken before it is used).
// 0 when no socket could be bound.
quint16 ClosedPort();
