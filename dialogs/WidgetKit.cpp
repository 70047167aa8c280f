#include "WidgetKit.h"

#include <QFontMetrics>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace WidgetKit {

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

namespace {

// A line edit answers the input method's "enabled?" query from its own state (enabled and not
// read-only) whatever its WA_InputMethodEnabled says, and the platform's input context (fcitx,
// ibus) asks exactly that. This filter lets the field answer every query and then says no.
class NoInputMethod : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::InputMethodQuery) {
            auto* query = static_cast<QInputMethodQueryEvent*>(e);
            watched->event(e);
            if (query->queries() & Qt::ImEnabled)
                query->setValue(Qt::ImEnabled, false);
            return true;
        }
        if (e->type() == QEvent::InputMethod)
            return true; // nothing composed reaches the field
        return false;
    }
};

} // namespace

void PlainAsciiInput(QLineEdit* edit, bool numbersOnly)
{
    if (!edit)
        return;
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (!edit->property("plainAsciiInput").toBool()) {
        edit->setProperty("plainAsciiInput", true);
        edit->installEventFilter(new NoInputMethod(edit));
    }
    Qt::InputMethodHints hints = Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    hints |= numbersOnly ? Qt::ImhFormattedNumbersOnly : Qt::ImhPreferNumbers;
    edit->setInputMethodHints(hints);
}

} // namespace WidgetKit

void WidgetKit::FitText(QLabel* label, const QString& text, Qt::TextElideMode mode)
{
    const QFontMetrics metrics(label->font());
    const int room = label->contentsRect().width() - 2 * label->margin();
    const bool whole = metrics.horizontalAdvance(text) <= room;
    label->setText(whole ? text : metrics.elidedText(text, mode, room));
    label->setToolTip(whole ? QString() : text);
}

namespace {

// A line may end after one of these (or before an opening bracket): the places a Chinese or
// Latin text breaks without cutting a word.
bool EndsPhrase(QChar c)
{
    static const QString Marks = QStringLiteral("，。、；：！？）》」』】,.;:!?) ");
    return Marks.contains(c);
}

bool OpensPhrase(QChar c)
{
    static const QString Marks = QStringLiteral("（《「『【(");
    return Marks.contains(c);
}

} // namespace

QString WidgetKit::WrapAtPunctuation(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        QString rest = line;
        while (metrics.horizontalAdvance(rest) > width) {
            // The longest head that fits (one character at least), without splitting a surrogate pair.
            qsizetype fits = 1;
            while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width)
                ++fits;
            if (fits < rest.size() && rest.at(fits).isLowSurrogate())
                ++fits;
            qsizetype cut = fits;
            for (qsizetype i = fits; i > 0; --i) {
                if (EndsPhrase(rest.at(i - 1)) || (i < rest.size() && OpensPhrase(rest.at(i)))) {
                    cut = i;
                    break;
                }
            }
            lines.append(rest.left(cut));
            rest = rest.mid(cut);
        }
        lines.append(rest);
    }
    return lines.join(u'\n');
}

void WidgetKit::ButtonRow(const QList<QPushButton*>& buttons, int width)
{
    QList<QPushButton*> shown;
    for (QPushButton* b : buttons) {
        if (!b->isHidden())
            shown.append(b);
    }
    if (shown.isEmpty())
        return;
    const int y = shown.first()->y();
    const int h = shown.first()->height();
    const int n = int(shown.size());
    if (n == 1) {
        shown.first()->setGeometry((width - 130) / 2, y, 130, h);
    } else if (n == 2) {
        shown.first()->setGeometry(60, y, 130, h);
        shown.last()->setGeometry(width - 60 - 130, y, 130, h);
    } else {
        const int w = 120;
        const int gap = (width - n * w) / (n + 1);
        for (int i = 0; i < n; ++i)
            shown[i]->setGeometry(gap + i * (w + gap), y, w, h);
    }
}
