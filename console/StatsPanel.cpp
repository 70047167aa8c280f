#include "StatsPanel.h"

StatsPanel::StatsPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 3, QStringLiteral("PT3"), parent)
{
}
