#include "ModePanel.h"

ModePanel::ModePanel(TMainForm* form, int mode, const QString& name, QWidget* parent)
    : QFrame(parent)
    , m_form(form)
    , m_mode(mode)
{
    setObjectName(name);
}
