#pragma once

#include <QFrame>
#include <QList>
#include <QRect>
#include <QString>

class QKeyEvent;
class QLabel;
class QTimer;
class PanelHost;

// One left-hand panel of the main window (PT1 .. PT5), one per mode. The shell routes the shared
// keypad, the mode keys and the worker notices to the panel of the current mode; each mode's
// behaviour lives in its own subclass and file.
class ModePanel : public QFrame
{
    Q_OBJECT
public:
    ModePanel(PanelHost* host, int mode, const QString& name, QWidget* parent);

    int mode() const { return m_mode; }
    // The shell the panel stands in, as far as a panel sees it.
    PanelHost* host() const { return m_host; }

    // The shell switched into this panel's mode (the panel is already shown).
    virtual void Enter() { }
    // The shell switched away from this mode (the panel is about to be hidden).
    virtual void Leave() { }

    // Keypad of the right-hand column: a digit key (its caption), the "." key, the back key, the
    // clear key (also Esc) and the confirm key.
    virtual void KeypadDigit(const QString& caption) { Q_UNUSED(caption) }
    virtual void KeypadPoint() { }
    virtual void KeypadBack() { }
    virtual void KeypadClear() { }
    virtual void KeypadConfirm() { }

    // A digit 1 to 5 of the main keyboard (not the number pad), seen by the key preview.
    virtual void MainDigitKey(int digit) { Q_UNUSED(digit) }

    // A key pressed anywhere in the main window, before the control under the focus sees it;
    // true when the panel took it, and the control then never does.
    virtual bool PreviewKey(QKeyEvent* key)
    {
        Q_UNUSED(key)
        return false;
    }

    // The reply of a request this panel started, delivered on the user-interface thread with
    // the reply text already in the host's ReplyText.
    virtual void TradeReply(int kind, const QString& reply)
    {
        Q_UNUSED(kind)
        Q_UNUSED(reply)
    }
    // The seconds counter of an outstanding request, while this mode is current.
    virtual void ShowElapsed(const QString& text) { Q_UNUSED(text) }
    // An embedded window was left (notice 4034) while this mode is current.
    virtual void ReturnNotice() { }

    // True while a request of this panel is outstanding and its outcome must not be lost: the
    // shell then refuses mode changes and the panel's own keys ignore confirm, clear and Esc.
    virtual bool Busy() const { return false; }

    // The controls a message box must leave clear in the panel's present state: the amount, or
    // the prompt, that the cashier reads while the box is up.
    virtual QList<QWidget*> KeepClear() const { return {}; }
    // Where a box that stays open while the panel changes (the receipts that did not print) must
    // leave clear, in the panel's coordinates: what the panel may show in any of its states,
    // hidden now or not. By default where KeepClear's controls are.
    virtual QList<QRect> KeepClearAlways() const;

    // The panel's prompt line, where short notices show; null where the panel has none, and a
    // notice then gets a line of its own at the panel's foot.
    virtual QLabel* PromptLine() const { return nullptr; }
    // Shows `text` on the prompt line for `ms` milliseconds, above any window embedded in the
    // panel, then puts back what the line showed before. A second notice restarts the time. A
    // notice too long for the line wraps onto a line below. `toolTip`, when given, is the line's
    // tooltip while the notice shows (what the notice says in short, in full).
    void ShowNotice(const QString& text, int ms = 2000, const QString& toolTip = {});
    // The line the last notice went to (null before the first).
    QLabel* NoticeLine() const { return m_noticeLine; }

private:
    void EndNotice();

    QLabel* m_noticeLine = nullptr; // where the notice shows (a child of this panel)
    QLabel* m_ownLine = nullptr; // the notice line of a panel without a prompt line
    QString m_noticeText;
    QString m_savedPrompt; // what the prompt line showed before the notice
    QString m_savedToolTip;
    int m_savedHeight = 0; // the line's height and wrapping before a notice too long for it
    bool m_savedWrap = false;
    bool m_savedHidden = false;
    QTimer* m_noticeTimer = nullptr;

    PanelHost* m_host;
    int m_mode;
};
