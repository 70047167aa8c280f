#include "UserInfo.h"

#include "AppPaths.h"
#include "Codes.h"
#include "DesUnit.h"
#include "GbkCodec.h"
#include "ProfileFile.h"

#include <algorithm>

namespace {

const QString kServer = QStringLiteral("Server");
const QString kGeneral = QStringLiteral("General");
const QString kSet = QStringLiteral("Set");

const QString kDefaultGatewayHost = QStringLiteral("https://gateway.scanpay.example/gateway/pay/");
const QString kDefaultAuthHost = QStringLiteral("https://auth.scanpay.example/authapi/");
const QString kDefaultTitle = QStringLiteral("Kelmora");

// Stands in for a missing PassWord: four bytes, never a whole DES block, so it decodes to no
// password at all.
const QString kPasswordPlaceholder = QStringLiteral("00000000");

// Request names are appended directly to the host, as in "login?username=", so the slash has to be
// there.
QString WithSlash(const QString& url)
{
    return url.endsWith(u'/') ? url : url + u'/';
}

// Set/TerminalNo as written: one to three digits, padded to three; anything else gives the
// default of the hardware address.
QString ReadTerminalNo(const ProfileFile& profile, const QString& mac)
{
    const QString value = profile.ReadString(kSet, QStringLiteral("TerminalNo"), QString()).trimmed();
    const bool digits = !value.isEmpty() && value.size() <= 3
        && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits ? value.rightJustified(3, u'0') : DefaultTerminalNo(mac);
}

// Whole seconds, at least 1; anything else gives the default.
int ReadSeconds(const ProfileFile& profile, const QString& key, int defaultValue)
{
    // Missing or unreadable text already gives the default here; the next line catches readable
    // numbers such as 0 or -5.
    const int value = profile.ReadInteger(kGeneral, key, defaultValue);
    return value < 1 ? defaultValue : value;
}

// The remembered password: DES-ECB under the logon ID, zero-padded, as upper-case hex.
QString EncodePassword(const QString& userId, const QString& password)
{
    // The third argument selects the direction: 1 encrypts here, 0 decrypts in DecodePassword. A
    // three-byte password is padded to one block of 8 bytes and stored as 16 hex digits.
    return StrToHex(DesCrypt(ToGbk(userId), ToGbk(password), 1, 0, QByteArray()));
}

// Reverses EncodePassword, and gives the password back only under the same logon ID that encoded
// it.
QString DecodePassword(const QString& userId, const QString& stored)
{
    const QByteArray cipher = HexToStr(stored);
    // Anything but whole blocks was not written by EncodePassword (the placeholder, a damaged
    // value): no password rather than a garbled one.
    if (cipher.isEmpty() || cipher.size() % 8 != 0)
        return QString();
    QByteArray plain = DesCrypt(ToGbk(userId), cipher, 0, 0, QByteArray());
    // Removes the zero padding: "abc" followed by five zero bytes is cut to three. When no zero is
    // found the whole text is the password.
    const qsizetype zero = plain.indexOf('\0');
    if (zero >= 0)
        plain.truncate(zero);
    return FromGbk(plain);
}

// Returns the pointer itself by reference, so that the getter can fill it and the reset can
// replace it.
std::unique_ptr<TUserInfoAndParam>& Instance()
{
    static std::unique_ptr<TUserInfoAndParam> instance;
    return instance;
}

} // namespace

// The base class gets the text as UTF-8 bytes for what(); the path is also kept as a QString, from
// which message() builds its text without converting back.
SettingsWriteError::SettingsWriteError(const QString& path)
    : std::runtime_error(("Unable to write to " + path).toStdString())
    , m_path(path)
{ }

QString SettingsWriteError::message() const
{
    return QStringLiteral("Unable to write to ") + m_path;
}

// The profile has to exist before LoadSettings, which dereferences it.
TUserInfoAndParam::TUserInfoAndParam(const QString& configPath)
    : m_configPath(configPath)
    , m_profile(std::make_unique<ProfileFile>(configPath))
{
    LoadSettings();
}

// Defined here because the header only forward-declares ProfileFile, and unique_ptr needs the
// complete type to delete it.
TUserInfoAndParam::~TUserInfoAndParam() = default;

void TUserInfoAndParam::LoadSettings()
{
    const ProfileFile& p = *m_profile;

    GatewayHost = p.ReadString(kServer, QStringLiteral("Host"), kDefaultGatewayHost);
    AuthHost = p.ReadString(kServer, QStringLiteral("AuthHost"), kDefaultAuthHost);
    GatewayHost = WithSlash(GatewayHost);
    AuthHost = WithSlash(AuthHost);

    UserID = p.ReadString(kGeneral, QStringLiteral("UserID"), QStringLiteral("test"));

    const QString lastLogon = p.ReadString(kGeneral, QStringLiteral("LastLogonTime"), QString());
    LastLogonTime = ParseLocaleDateTime(lastLogon);
    if (!LastLogonTime.isValid())
        LastLogonTime = QDateTime::currentDateTime();

    TerminalMac = GetTerminalMac();

    TimeOut = p.ReadString(kGeneral, QStringLiteral("TimeOut"), QStringLiteral("30"));
    KeepPwd = p.ReadString(kGeneral, QStringLiteral("KeepPwd"), QStringLiteral("0"));
    LogPrint = p.ReadString(kGeneral, QStringLiteral("LogPrint"), QStringLiteral("0"));
    if (KeepPwd == QLatin1String("1"))
        Password = DecodePassword(UserID, p.ReadString(kGeneral, QStringLiteral("PassWord"), kPasswordPlaceholder));

    IsPrint = p.ReadString(kSet, QStringLiteral("IsPrint"), QStringLiteral("0"));
    PrinterName = p.ReadString(kSet, QStringLiteral("PrinterName"), QString());
    PrnNum = p.ReadInteger(kSet, QStringLiteral("PrnNum"), 1);
    if (PrnNum < 1 || PrnNum > 3)
        PrnNum = 1;
    PrintTitleName = p.ReadString(kSet, QStringLiteral("PrintTitleName"), kDefaultTitle);
    if (PrintTitleName == QStringLiteral("自行修改"))
        PrintTitleName = kDefaultTitle;

    PrinterDpi = p.ReadInteger(kSet, QStringLiteral("PrinterDpi"), 203);
    if (PrinterDpi < 100 || PrinterDpi > 600)
        PrinterDpi = 203;
    // GS v 0 sends whole bytes of eight dots, so a width is taken down to a multiple of 8.
    PrinterDots = p.ReadInteger(kSet, QStringLiteral("PrinterDots"), 384);
    if (PrinterDots < 128 || PrinterDots > 2048)
        PrinterDots = 384;
    PrinterDots -= PrinterDots % 8;

    CaFile = p.ReadString(kServer, QStringLiteral("CaFile"), QString());
    PayQueryInterval = ReadSeconds(p, QStringLiteral("PayQueryInterval"), 5);
    PayQueryTimeout = ReadSeconds(p, QStringLiteral("PayQueryTimeout"), 30);
    ScanGapMs = ReadSeconds(p, QStringLiteral("ScanGapMs"), 30);
    ScannerDevice = p.ReadString(kSet, QStringLiteral("ScannerDevice"), QString()).trimmed();
    CustomerDisplay = p.ReadString(kSet, QStringLiteral("CustomerDisplay"), QString()).trimmed();
    CustomerScreen = p.ReadString(kSet, QStringLiteral("CustomerScreen"), QStringLiteral("0")).trimmed();
    Voice = p.ReadString(kSet, QStringLiteral("Voice"), QStringLiteral("1")).trimmed();
    VoiceVolume = p.ReadInteger(kSet, QStringLiteral("VoiceVolume"), 80);
    if (VoiceVolume < 0 || VoiceVolume > 100)
        VoiceVolume = 80;
    UpdateCommand = p.ReadString(kGeneral, QStringLiteral("UpdateCommand"), QString());

    AppVersion = QStringLiteral(SCANPAY_VERSION);
    LatestVersion = QStringLiteral("1.00");
    CompanyName = QStringLiteral("有限公司");
    TerminalId = p.ReadString(kSet, QStringLiteral("TerminalId"), QString()).trimmed();
    if (TerminalId.isEmpty())
        TerminalId = QStringLiteral("dev01");
    TerminalNo = ReadTerminalNo(p, TerminalMac);
    StoreId = QStringLiteral("02016");
}

// Changes memory only; the name comes from the login reply and is not stored in the file.
void TUserInfoAndParam::SetUserName(const QString& value)
{
    if (value.isEmpty())
        return;
    UserName = value;
}

void TUserInfoAndParam::SetUserID(const QString& value)
{
    if (value.isEmpty())
        return;
    UserID = value;
    // Does not re-encode a stored password, so SetPassword has to follow when the ID changes.
    m_profile->WriteString(kGeneral, QStringLiteral("UserID"), value);
}

void TUserInfoAndParam::SetKeepPwd(const QString& value)
{
    if (value.isEmpty())
        return;
    // SetPassword consults this flag, so it has to be set before the password for the password to
    // be remembered.
    KeepPwd = value;
    m_profile->WriteString(kGeneral, QStringLiteral("KeepPwd"), value);
}

void TUserInfoAndParam::SetPrnNum(int value)
{
    // Takes the value as given. The range of 1 to 3 is applied by LoadSettings.
    PrnNum = value;
    m_profile->WriteInteger(kSet, QStringLiteral("PrnNum"), value);
}

void TUserInfoAndParam::SetIsPrint(const QString& value)
{
    if (value.isEmpty())
        return;
    IsPrint = value;
    m_profile->WriteString(kSet, QStringLiteral("IsPrint"), value);
}

void TUserInfoAndParam::SetVoice(const QString& value)
{
    if (value.isEmpty())
        return;
    Voice = value;
    m_profile->WriteString(kSet, QStringLiteral("Voice"), value);
}

void TUserInfoAndParam::SetPassword(const QString& value)
{
    if (value.isEmpty())
        return;
    Password = value;
    // The session has the password either way; the flag decides only whether it also goes to the
    // file, encoded under the current UserID.
    if (KeepPwd == QLatin1String("1"))
        m_profile->WriteString(kGeneral, QStringLiteral("PassWord"), EncodePassword(UserID, value));
}

void TUserInfoAndParam::SetLastLogonTime(const QDateTime& value)
{
    if (!value.isValid())
        return;
    LastLogonTime = value;
    m_profile->WriteString(kGeneral, QStringLiteral("LastLogonTime"), LocaleDateTimeText(value));
}

TUserInfoAndParam& GetUserInfoAndParam()
{
    // The path is worked out only when the object is created; later calls return the same object.
    auto& instance = Instance();
    if (!instance)
        instance = std::make_unique<TUserInfoAndParam>(DefaultConfigPath());
    return *instance;
}

TUserInfoAndParam& ResetUserInfoAndParam(const QString& configPath)
{
    auto& instance = Instance();
    // Destroys the old object, so references obtained earlier from GetUserInfoAndParam must not be
    // used after this.
    instance.reset();
    instance = std::make_unique<TUserInfoAndParam>(configPath);
    return *instance;
}

QString GetTerminalMac()
{
    return ChooseTerminalMac(SystemNetAdapters());
}
