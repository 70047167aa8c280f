#pragma once

#include "ModePanel.h"

// Mode 3 (统计: statistics and settlement), panel PT3.
class StatsPanel : public ModePanel
{
    Q_OBJECT
public:
    StatsPanel(TMainForm* form, QWidget* parent);
};
