#pragma once

#include "CustomerState.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CustomerScreen;
class PriceDisplay;
class QScreen;
class QWidget;
class Voice;

// The customer's side of the counter: the voice, the price display (Set/CustomerDisplay) and the
// customer's own window on a second screen (Set/CustomerScreen). It follows one value, what the
// customer should see now (Show), and knows of the shell only the window the cashier works in,
// whose screen is the one the customer's window keeps off.
//
// The display and the window follow each state at once; an outcome is said aloud on the next
// turn of the event loop, after whatever the shell does in the same step (the journal's note, the
// receipts queued), so the voice never goes before them. The customer's window follows the
// screens: it goes when its screen does (or when the cashier's window comes onto it) and is placed
// again, showing the present state, when a second screen comes.
class CustomerSide : public QObject
{
    Q_OBJECT
public:
    // `voiceFile`: where the voice writes its sound instead of playing it (empty: the device).
    CustomerSide(QWidget* cashierWindow, const QString& voiceFile, QObject* parent = nullptr);
    ~CustomerSide() override;

    // What the customer should see now.
    void Show(const TCustomerState& state);
    TCustomerState Shown() const { return m_state; }

    // Opens the price display `spec` names (a change closes the one before); empty: none. A new
    // display is brought to the present state at once: after a crash it may still show the last
    // sale's amount. A problem with it that came while the cashier's window was hidden is told
    // (by failed) at the next call once that window shows.
    void OpenDisplay(const QString& spec);
    // The customer's window under `shopName` while `on` and a screen other than the cashier's is
    // there; otherwise none.
    void OpenScreen(bool on, const QString& shopName);
    // Says `sentence` while Set/Voice is 1, at Set/VoiceVolume; returns at once.
    void Say(const QString& sentence);

    PriceDisplay* Display() const { return m_display; }
    CustomerScreen* Window() const;
    Voice* Speaker() const { return m_voice; }

signals:
    // A price display that cannot be used, and why (already said on stderr), for the cashier.
    void failed(const QString& message);

private:
    // Puts the customer's window where it belongs now: on a screen that is not the cashier's,
    // or nowhere.
    void PlaceWindow();
    void ScreenRemoved(QScreen* screen);
    void CloseWindow();
    void Announce(const TCustomerState& state);
    // Tells the cashier of the display's problem `message` (empty: the one held), or holds it
    // while the cashier's window is hidden.
    void Tell(const QString& message);

    QWidget* m_cashier;
    TCustomerState m_state;
    Voice* m_voice = nullptr;
    PriceDisplay* m_display = nullptr;
    QString m_displaySpec;
    QString m_heldProblem;
    QPointer<CustomerScreen> m_window;
    bool m_windowWanted = false;
    QString m_shopName;
};
