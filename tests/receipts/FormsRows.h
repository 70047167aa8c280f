#pragma once

#include "EscPos.h"

#include <QtTest>

// The rows of tst_forms for this platform (forms_rows_<platform>.cpp): setting, kind, the path or
// the queue, baud, and the error (empty when the setting is usable).
void FormsRows();
