#pragma once

#include "ModePanel.h"

// Mode 2 (流水: the transaction list), panel PT2.
class ListPanel : public ModePanel
{
    Q_OBJECT
public:
    ListPanel(TMainForm* form, QWidget* parent);
};
