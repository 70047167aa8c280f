#pragma once

#include "ModePanel.h"

// Mode 5 (设置: settings), panel PT5.
class SettingsPanel : public ModePanel
{
    Q_OBJECT
public:
    SettingsPanel(TMainForm* form, QWidget* parent);
};
