#include "ListPanel.h"

ListPanel::ListPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 2, QStringLiteral("PT2"), parent)
{
}
