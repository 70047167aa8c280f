#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <stdexcept>

class ProfileFile;

// One instalment rate pair: number of periods (sent as check_later_nm) and the rate shown.
struct TRate
{
    QString Key;
    QString Value;
};

// Raised by a setter whose write to config.ini the file system refused. message() is
// "Unable to write to <path>"; the window that called the setter shows it.
class SettingsWriteError : public std::runtime_error
{
public:
    explicit SettingsWriteError(const QString& path);
    QString path() const { return m_path; }
    QString message() const;

private:
    QString m_path;
};

// The terminal's settings (config.ini, in the folder DefaultConfigPath() chooses) and the facts of the current
// login session. One per process, reached through GetUserInfoAndParam(). Members are read
// directly; they change only through the setters, which write config.ini at once.
class TUserInfoAndParam
{
public:
    static constexpr int RateSlots = 11;

    explicit TUserInfoAndParam(const QString& configPath);
    ~TUserInfoAndParam();
    TUserInfoAndParam(const TUserInfoAndParam&) = delete;
    TUserInfoAndParam& operator=(const TUserInfoAndParam&) = delete;

    QString UserName;
    QString UserID;
    QString Password;
    QDateTime LastLogonTime;
    QString MerchantId;
    QString OperatorId;
    QString TerminalId; // Set/TerminalId, sent as terminal_id ("dev01" when missing or blank)
    QString StoreId;
    QString BusiKey;
    QString GatewayHost;
    QString AuthHost;
    QString TimeOut;
    QString TerminalMac;
    QString IsValid;
    QString KeepPwd;
    QString IsPrint;
    int PrnNum = 1;
    QString PrinterName;
    QString PrintTitleName;
    QString LatestVersion;
    QString LogPrint;
    QString AppVersion;
    QString CompanyName;
    bool InstalmentEnabled = false;
    int MerchantRateCount = 0;
    int CustomerRateCount = 0;
    TRate MerchantRates[RateSlots];
    TRate CustomerRates[RateSlots];

    // Not in the original record: trust anchors for the HTTPS transport (Server/CaFile, empty =
    // system store) and the pending-payment settlement figures (General/PayQueryInterval,
    // General/PayQueryTimeout, seconds).
    QString CaFile;
    int PayQueryInterval = 5;
    int PayQueryTimeout = 30;
    // General/ScanGapMs: keys closer than this are a scanner's burst, slower ones a person's
    // typing (milliseconds; a value under 1 keeps the default).
    int ScanGapMs = 30;
    // Set/ScannerDevice: a scanner read as its own device ("evdev:/dev/input/by-id/...",
    // "serial:/dev/ttyACM0?baud=9600"); empty: the scanner types as a keyboard.
    QString ScannerDevice;
    // Set/CustomerDisplay: a counter price display ("serial:/dev/ttyUSB0?baud=2400", a device
    // file or "tcp://host:port"); empty: none.
    QString CustomerDisplay;
    // Set/CustomerScreen: "1" shows the customer a window of their own on a second screen.
    QString CustomerScreen;
    // Set/Voice: "1" says each payment's outcome aloud; Set/VoiceVolume its loudness, 0 to 100
    // (anything else loads as 80).
    QString Voice;
    int VoiceVolume = 80;
    // The ESC/POS receipt printer's dot density (Set/PrinterDpi, dots per inch) and printable
    // width in dots (Set/PrinterDots: 384 on 58 mm paper, 576 on 80 mm paper, a multiple of 8).
    int PrinterDpi = 203;
    int PrinterDots = 384;
    // Set/TerminalNo: this till's part of every order and refund number, three digits (a value of
    // one or two digits is padded with zeros; anything else, or none, gives DefaultTerminalNo of
    // the hardware address). Each till of a merchant needs its own.
    QString TerminalNo;
    // The program an accepted update starts (General/UpdateCommand, empty = none: the cashier is
    // told to ask for the update instead).
    QString UpdateCommand;

    QString ConfigPath() const { return m_configPath; }

    // Text setters ignore an empty argument (nothing changes, nothing is written).
    // Every setter that writes raises SettingsWriteError when the write is refused.
    void SetUserName(const QString& value);
    void SetUserID(const QString& value);
    void SetKeepPwd(const QString& value);
    void SetPrnNum(int value);
    void SetIsPrint(const QString& value);
    void SetVoice(const QString& value);
    void SetPassword(const QString& value);
    void SetLastLogonTime(const QDateTime& value);

    // Reads every setting from the file, in the documented order.
    void LoadSettings();

private:
    QString m_configPath;
    std::unique_ptr<ProfileFile> m_profile;
};

// The process-wide settings object, created and loaded on first call from DefaultConfigPath():
// the config.ini beside the executable when there is one, else the user's config folder.
TUserInfoAndParam& GetUserInfoAndParam();

// Test hook: replace the process-wide object by a fresh one loaded from configPath.
TUserInfoAndParam& ResetUserInfoAndParam(const QString& configPath);

// The terminal's hardware address (ChooseTerminalMac over this machine's adapters), 12 upper-case
// hex digits, or empty text.
QString GetTerminalMac();
