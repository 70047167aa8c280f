#pragma once

#include "ModePanel.h"

// Mode 4 (退款: refund entry), panel PT4.
class RefundPanel : public ModePanel
{
    Q_OBJECT
public:
    RefundPanel(TMainForm* form, QWidget* parent);
};
