#include "MsgBox.h"

#include <QApplication>
#include <QMessageBox>

namespace MsgBox {
namespace {

QList<Answer> queued;
QList<Shown> shown;
bool autoAnswer = false;
Answer autoValue = Answer::Ok;

bool takePreset(Answer& out)
{
    if (!queued.isEmpty()) {
        out = queued.takeFirst();
        return true;
    }
    if (autoAnswer) {
        out = autoValue;
        return true;
    }
    return false;
}

QString boxTitle()
{
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("扫码支付") : name;
}

} // namespace

void Information(QWidget* parent, const QString& text)
{
    shown.append({Kind::Information, text});
    Answer preset;
    if (takePreset(preset))
        return;
    QMessageBox box(QMessageBox::Information, boxTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool Question(QWidget* parent, const QString& text)
{
    shown.append({Kind::Question, text});
    Answer preset;
    if (takePreset(preset))
        return preset == Answer::Yes;
    QMessageBox box(QMessageBox::Question, boxTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetNextAnswer(Answer answer) { queued.append(answer); }

void SetAutoAnswer(bool on, Answer answer)
{
    autoAnswer = on;
    autoValue = answer;
}

QList<Shown> ShownBoxes() { return shown; }

void ClearShownBoxes() { shown.clear(); }

} // namespace MsgBox
