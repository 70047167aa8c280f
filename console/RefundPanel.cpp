#include "RefundPanel.h"

RefundPanel::RefundPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 4, QStringLiteral("PT4"), parent)
{
}
