#pragma once

#include "ModePanel.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;
class TLogoutForm;
class TPwdModfyForm;

// Mode 5 (设置: settings), panel PT5: the account name, the printer, and five numbered rows -
// (1) password change, (2) print switch, (3) receipt copies, (4) logout, (5) voice switch -
// worked by the mouse or by the digit keys 1 to 5 of the main keyboard while no window of this
// panel is open. The print switch, the copy count and the voice switch are stored in config.ini
// at once; the password and logout windows are embedded here; this panel sets SubState (1 or 2
// while one is open) and resets it when the window reports that it closed.
class SettingsPanel : public ModePanel
{
    Q_OBJECT
public:
    SettingsPanel(PanelHost* host, QWidget* parent);
    ~SettingsPanel() override;

    void Enter() override;
    void Leave() override;
    void MainDigitKey(int digit) override;

    // The password and logout windows this panel embeds, given by the start-up wiring; their
    // signals are connected here.
    void SetDialogs(TPwdModfyForm* password, TLogoutForm* logout);

    // Opens the password change window (row 1) and the logout window (row 4).
    void Image2Click();
    void Image3Click();
    // Applies the print switch as it stands.
    void CheckBox1Click();
    // Applies the copy count chosen in the list.
    void RzComboBox2Change();
    // Row 3 by key: 一联 -> 二联 -> 三联 -> 一联, stored at once.
    void StepCopies();
    // Applies the voice switch as it stands: switched on, the voice says a test sentence at the
    // set volume; switched off, it falls silent at once.
    void CheckBox2Click();

    QLabel* CnAALabel10 = nullptr; // "账户名称："
    QLabel* CnAALabel12 = nullptr; // account (company) name
    QLabel* Image2 = nullptr; // row 1 bar, opens the password window
    QLabel* CnAALabel8 = nullptr; // "修改密码"
    QLabel* CnAALabel13 = nullptr; // "(1)"
    QLabel* CnAALabel15 = nullptr; // "打印机:" and the printer name
    QCheckBox* CheckBox1 = nullptr; // print switch
    QLabel* CnAALabel14 = nullptr; // "(2)"
    QLabel* CnAALabel16 = nullptr; // "打印联数"
    QComboBox* RzComboBox2 = nullptr; // copies: 一联, 二联, 三联
    QLabel* CnAALabel17 = nullptr; // "(3)"
    QLabel* Image3 = nullptr; // row 4 bar, opens the logout window
    QLabel* CnAALabel7 = nullptr; // "注销"
    QLabel* CnAALabel18 = nullptr; // "(4)"
    QLabel* CnAALabel19 = nullptr; // "语音播报"
    QCheckBox* CheckBox2 = nullptr; // voice switch: "播报" or "不播报"
    QLabel* CnAALabel20 = nullptr; // "(5)"

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The printer line: whole when it fits the label, else elided in the middle (the two ends of
    // a printer URI say the most) with the whole line as its tooltip.
    void ShowPrinter();
    void Embed(QWidget* dialog, int subState);
    void CloseDialogs();
    void ShowPrintSwitch(bool on);
    void ShowVoiceSwitch(bool on);
    // Runs one settings write; a refused write is shown and the panel stays as it is.
    template<typename Write> void Store(Write write);
    void DialogClosed();
    void LoggedOut();

    QString m_printerText;
    QPointer<TPwdModfyForm> m_password;
    QPointer<TLogoutForm> m_logout;
};
