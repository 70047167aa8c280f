#include "SettingsPanel.h"

SettingsPanel::SettingsPanel(TMainForm* form, QWidget* parent)
    : ModePanel(form, 5, QStringLiteral("PT5"), parent)
{ }
