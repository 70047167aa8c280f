// The settings and session store on real config.ini files in a temporary folder.
#include "Codes.h"
#include "DesUnit.h"
#include "GbkCodec.h"
#include "UserInfo.h"

#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultsWithoutFile_data();
    void defaultsWithoutFile();
    void keysMatchWithoutCase();
    void hostSlash_data();
    void hostSlash();
    void numberInRange_data();
    void numberInRange();
    void printerDots_data();
    void printerDots();
    void title_data();
    void title();
    void seconds_data();
    void seconds();
    void scanGap_data();
    void scanGap();
    void scannerDevice_data();
    void scannerDevice();
    void tillIdentity_data();
    void tillIdentity();
    void lastLogonTime_data();
    void lastLogonTime();
    void lastLogonTimeRoundTrip();
    void rememberedPassword_data();
    void rememberedPassword();
    void passwordMovesToNewUserId();
    void passwordNotWrittenWithoutKeepPwd();
    void emptySetterArgumentWritesNothing();
    void settersWriteTheirKeys();
    void settingsAreOwnerOnly();
    void refusedWriteRaises();
    void fixedMembers();

private:
    // Replaces the whole config.ini and rebuilds the store from it. No test here uses an older
    // reference after a later reset, and new tests should keep to that.
    TUserInfoAndParam& load(const QByteArray& content);
    QByteArray fileBytes() const;

    // Owns the folder; replacing the pointer deletes the previous folder with all its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// QtTest calls this by name before every test function and every data row, so no row sees a file
// left by another.
void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is made here. The file stays absent until load or a setter creates it, which
    // the "no file" row relies on.
    m_path = m_dir->filePath(QStringLiteral("config.ini"));
}

TUserInfoAndParam& TestSettings::load(const QByteArray& content)
{
    QFile file(m_path);
    // WriteOnly truncates, so a second load in one test replaces the content instead of adding to
    // it. Without the Text flag, the CRLF and GBK bytes reach the disk unchanged.
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    // Must come before the reset: QFile buffers writes, and the store reads the file by its path,
    // so unflushed bytes would be missed.
    file.close();
    return ResetUserInfoAndParam(m_path);
}

QByteArray TestSettings::fileBytes() const
{
    // A missing file and an empty one both give an empty array. Use QFile::exists where the
    // difference matters.
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSettings::defaultsWithoutFile_data()
{
    QTest::addColumn<bool>("createFile");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no file") << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray();
    // Broken on purpose: unclosed and reversed brackets, lines with no key before the equals sign,
    // and a 0xFF byte, which cannot start a GBK character. Loading has to survive it and still
    // give the defaults.
    QTest::newRow("mangled file") << true << QByteArray("[[[Server\r\n=Host\r\n]General[\r\n=\r\n\xFF\xFE");
    // The key names are real but the section is not, so UserID must stay "test" and PrnNum must
    // stay 1: a key counts only within its own section.
    QTest::newRow("other sections only") << true << QByteArray("[Other]\r\nUserID=x\r\nPrnNum=3\r\n");
}

void TestSettings::defaultsWithoutFile()
{
    QFETCH(bool, createFile);
    QFETCH(QByteArray, content);

    // The "no file" row has to go around load, because load would create the file.
    TUserInfoAndParam& s = createFile ? load(content) : ResetUserInfoAndParam(m_path);
    QCOMPARE(s.UserID, QStringLiteral("test"));
    QCOMPARE(s.TimeOut, QStringLiteral("30"));
    QCOMPARE(s.IsPrint, QStringLiteral("0"));
    QCOMPARE(s.PrnNum, 1);
    QCOMPARE(s.LogPrint, QStringLiteral("0"));
    QCOMPARE(s.KeepPwd, QStringLiteral("0"));
    QCOMPARE(s.Password, QString());
    QCOMPARE(s.PrinterName, QString());
    QCOMPARE(s.PrintTitleName, QStringLiteral("Kelmora"));
    QCOMPARE(s.GatewayHost, QStringLiteral("https://gateway.scanpay.example/gateway/pay/"));
    QCOMPARE(s.AuthHost, QStringLiteral("https://auth.scanpay.example/authapi/"));
    QCOMPARE(s.CaFile, QString());
    QCOMPARE(s.PayQueryInterval, 5);
    QCOMPARE(s.PayQueryTimeout, 30);
    QCOMPARE(s.PrinterDpi, 203);
    QCOMPARE(s.PrinterDots, 384);
    QCOMPARE(s.Voice, QStringLiteral("1"));
    QCOMPARE(s.VoiceVolume, 80);
    // With no stored time the member is about the current time. The minute of slack, in either
    // direction, allows for a slow run.
    QVERIFY(qAbs(s.LastLogonTime.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(s.ConfigPath(), m_path);
    // Loading writes nothing.
    QCOMPARE(QFile::exists(m_path), createFile);
    // Byte equality shows that even a mangled file is left as it was, not tidied up on loading.
    if (createFile)
        QCOMPARE(fileBytes(), content);
}

void TestSettings::keysMatchWithoutCase()
{
    // Section and key names differ in case from the usual spelling, and blanks surround some keys
    // and values. The outer blanks go but the one inside "Receipt 58" stays. The escaped bytes are
    // the user ID in GBK, two bytes per character.
    TUserInfoAndParam& s = load("[server]\r\nHOST = https://gw.test/pay \r\n[GENERAL]\r\nuserid=\xD5\xC5\xC8\xFD\r\n"
                                "[set]\r\nisprint=1\r\nprinterNAME= Receipt 58 \r\n");
    QCOMPARE(s.GatewayHost, QStringLiteral("https://gw.test/pay/"));
    QCOMPARE(s.UserID, QStringLiteral("张三"));
    QCOMPARE(s.IsPrint, QStringLiteral("1"));
    QCOMPARE(s.PrinterName, QStringLiteral("Receipt 58"));
}

void TestSettings::hostSlash_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("has slash") << QByteArray("https://h.test/gateway/pay/") << "https://h.test/gateway/pay/";
    QTest::newRow("no slash") << QByteArray("https://h.test/gateway/pay") << "https://h.test/gateway/pay/";
    // Blanks are trimmed before the slash is looked for; in the other order this value would end
    // in two slashes.
    QTest::newRow("blank after slash") << QByteArray("https://h.test/a/  ") << "https://h.test/a/";
    // A key that is present but empty does not bring back the default address: the empty text just
    // gains its slash. Only a missing key gives the default.
    QTest::newRow("empty value") << QByteArray("") << "/";
}

void TestSettings::hostSlash()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    TUserInfoAndParam& s = load("[Server]\r\nHost=" + value + "\r\nAuthHost=" + value + "\r\n");
    QCOMPARE(s.GatewayHost, expected);
    QCOMPARE(s.AuthHost, expected);
}

// The [Set] numbers with a range: a value outside it, or not a number, reads as the default
// (one copy; volume 80).
void TestSettings::numberInRange_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    // The accepted ranges shown here are 1 to 3 for PrnNum and 0 to 100 for VoiceVolume. A value
    // outside is not pulled to the nearest bound: 4 copies read as 1, not 3, and volume 101 reads
    // as 80, not 100.
    const struct
    {
        const char* key;
        const char* value;
        int expected;
    } rows[] = {
        {"PrnNum", "0", 1},         {"PrnNum", "1", 1},        {"PrnNum", "2", 2},          {"PrnNum", "3", 3},
        {"PrnNum", "4", 1},         {"PrnNum", "7", 1},        {"PrnNum", "-2", 1},         {"PrnNum", "three", 1},
        {"PrnNum", "", 1},          {"VoiceVolume", "0", 0},   {"VoiceVolume", "55", 55},   {"VoiceVolume", "100", 100},
        {"VoiceVolume", "101", 80}, {"VoiceVolume", "-1", 80}, {"VoiceVolume", "loud", 80},
    };
    // The row name is built from key and value, such as "PrnNum=4". The explicit QByteArray
    // conversions are needed because the data must match the column types.
    for (const auto& r : rows)
        QTest::addRow("%s=%s", r.key, r.value) << QByteArray(r.key) << QByteArray(r.value) << r.expected;
}

void TestSettings::numberInRange()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const TUserInfoAndParam& settings = load("[Set]\r\n" + key + "=" + value + "\r\n");
    // Any key other than PrnNum is compared with VoiceVolume, so a third key in the table needs
    // its own case here.
    QCOMPARE(key == "PrnNum" ? settings.PrnNum : settings.VoiceVolume, expected);
}

void TestSettings::printerDots_data()
{
    QTest::addColumn<QByteArray>("dpi");
    QTest::addColumn<QByteArray>("dots");
    QTest::addColumn<int>("expectedDpi");
    QTest::addColumn<int>("expectedDots");
    QTest::newRow("58 mm") << QByteArray("203") << QByteArray("384") << 203 << 384;
    QTest::newRow("80 mm") << QByteArray("203") << QByteArray("576") << 203 << 576;
    QTest::newRow("300 dpi") << QByteArray("300") << QByteArray("832") << 300 << 832;
    // Dots are rounded down to a multiple of 8: 390 / 8 gives 48 whole groups, and 48 * 8 = 384.
    // The resolution of 180 is in range and is kept as it is.
    QTest::newRow("not a multiple of 8") << QByteArray("180") << QByteArray("390") << 180 << 384;
    QTest::newRow("too small") << QByteArray("50") << QByteArray("64") << 203 << 384;
    QTest::newRow("too large") << QByteArray("1200") << QByteArray("4096") << 203 << 384;
    QTest::newRow("text") << QByteArray("high") << QByteArray("wide") << 203 << 384;
}

void TestSettings::printerDots()
{
    QFETCH(QByteArray, dpi);
    QFETCH(QByteArray, dots);
    QFETCH(int, expectedDpi);
    QFETCH(int, expectedDots);
    TUserInfoAndParam& s = load("[Set]\r\nPrinterDpi=" + dpi + "\r\nPrinterDots=" + dots + "\r\n");
    QCOMPARE(s.PrinterDpi, expectedDpi);
    QCOMPARE(s.PrinterDots, expectedDots);
}

// Only a value equal to the whole placeholder is replaced; a longer title that merely contains it
// belongs to the user.
void TestSettings::title_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("placeholder replaced") << QStringLiteral("自行修改") << QStringLiteral("Kelmora");
    QTest::newRow("own title kept") << QStringLiteral("星光超市") << QStringLiteral("星光超市");
    QTest::newRow("placeholder inside text kept") << QStringLiteral("自行修改2") << QStringLiteral("自行修改2");
}

void TestSettings::title()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The store reads the file as GBK, so the title is encoded before it is joined to the ASCII
    // key.
    QCOMPARE(load("[Set]\r\nPrintTitleName=" + ToGbk(value) + "\r\n").PrintTitleName, expected);
}

void TestSettings::seconds_data()
{
    // One value holds both lines, joined by CRLF, so that a row can set the two keys together.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("timeout");
    QTest::newRow("set") << QByteArray("PayQueryInterval=2\r\nPayQueryTimeout=90") << 2 << 90;
    QTest::newRow("zero") << QByteArray("PayQueryInterval=0\r\nPayQueryTimeout=0") << 5 << 30;
    QTest::newRow("negative") << QByteArray("PayQueryInterval=-1\r\nPayQueryTimeout=-30") << 5 << 30;
    // "1.5" is not cut down to 1; text that is not a whole number counts as unreadable and gives
    // the default 5.
    QTest::newRow("unreadable") << QByteArray("PayQueryInterval=1.5\r\nPayQueryTimeout=soon") << 5 << 30;
}

void TestSettings::seconds()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, interval);
    QFETCH(int, timeout);
    TUserInfoAndParam& s = load("[General]\r\n" + lines + "\r\n");
    QCOMPARE(s.PayQueryInterval, interval);
    QCOMPARE(s.PayQueryTimeout, timeout);
}

void TestSettings::scanGap_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("gap");
    // An empty array leaves just a blank line under the section header, so this row covers the
    // missing key.
    QTest::newRow("unset") << QByteArray() << 30;
    QTest::newRow("set") << QByteArray("ScanGapMs=12") << 12;
    QTest::newRow("zero") << QByteArray("ScanGapMs=0") << 30;
    QTest::newRow("negative") << QByteArray("ScanGapMs=-5") << 30;
    QTest::newRow("unreadable") << QByteArray("ScanGapMs=fast") << 30;
}

void TestSettings::scanGap()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, gap);
    QCOMPARE(load("[General]\r\n" + lines + "\r\n").ScanGapMs, gap);
}

void TestSettings::scannerDevice_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("device");
    QTest::newRow("unset: a keyboard wedge") << QByteArray() << QString();
    // The value has an equals sign of its own. The line must be split at the first one only, or
    // the baud rate would be lost.
    QTest::newRow("serial") << QByteArray("ScannerDevice=serial:/dev/ttyACM0?baud=9600")
                            << QStringLiteral("serial:/dev/ttyACM0?baud=9600");
    QTest::newRow("spaces around") << QByteArray("ScannerDevice= evdev:/dev/input/event3 ")
                                   << QStringLiteral("evdev:/dev/input/event3");
}

void TestSettings::scannerDevice()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, device);
    QCOMPARE(load("[Set]\r\n" + lines + "\r\n").ScannerDevice, device);
}

// The till's own parts of each request: its terminal_id, and its part of every order number.
void TestSettings::tillIdentity_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("terminalId");
    QTest::addColumn<QString>("terminalNo"); // empty: the default of the hardware address
    QTest::newRow("unset") << QByteArray() << "dev01" << QString();
    QTest::newRow("set") << QByteArray("TerminalId=till07\r\nTerminalNo=042") << "till07"
                         << "042";
    QTest::newRow("blanks around, short number padded")
        << QByteArray("TerminalId= till07 \r\nTerminalNo= 7 ") << "till07"
        << "007";
    QTest::newRow("blank id") << QByteArray("TerminalId=  ") << "dev01" << QString();
    QTest::newRow("four digits") << QByteArray("TerminalNo=1234") << "dev01" << QString();
    QTest::newRow("not digits") << QByteArray("TerminalNo=A1") << "dev01" << QString();
    QTest::newRow("signed") << QByteArray("TerminalNo=-1") << "dev01" << QString();
}

void TestSettings::tillIdentity()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, terminalId);
    QFETCH(QString, terminalNo);
    const TUserInfoAndParam& s = load("[Set]\r\n" + lines + "\r\n");
    QCOMPARE(s.TerminalId, terminalId);
    QCOMPARE(s.TerminalNo, terminalNo.isEmpty() ? DefaultTerminalNo(GetTerminalMac()) : terminalNo);
}

void TestSettings::lastLogonTime_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QDateTime>("expected"); // invalid = "about now"
    const QDateTime sept5(QDate(2017, 9, 5), QTime(12, 0, 0));
    QTest::newRow("windows chinese form") << QByteArray("2017/9/5 12:00:00") << sept5;
    QTest::newRow("dashed form") << QByteArray("2017-09-05 12:00:00") << sept5;
    QTest::newRow("iso") << QByteArray("2017-09-05T12:00:00") << sept5;
    QTest::newRow("garbage") << QByteArray("yesterday") << QDateTime();
    // The shape fits the first accepted form, but month 13, day 45, hour 25 and minute 61 do not
    // exist, so it is treated like garbage and the time falls back to now.
    QTest::newRow("impossible date") << QByteArray("2017/13/45 25:61:00") << QDateTime();
    QTest::newRow("empty") << QByteArray("") << QDateTime();
}

void TestSettings::lastLogonTime()
{
    QFETCH(QByteArray, value);
    QFETCH(QDateTime, expected);
    const QDateTime loaded = load("[General]\r\nLastLogonTime=" + value + "\r\n").LastLogonTime;
    // An invalid expected time marks the fallback rows, where no exact value can be known in
    // advance.
    if (expected.isValid())
        QCOMPARE(loaded, expected);
    else
        QVERIFY(qAbs(loaded.secsTo(QDateTime::currentDateTime())) < 60);
}

void TestSettings::lastLogonTimeRoundTrip()
{
    for (const char* name : {"zh_CN", "en_US", "de_DE", "C"}) {
        // The default locale applies to the whole process and changes how dates are formatted. The
        // stored text must read back the same under each of these.
        QLocale::setDefault(QLocale(QLatin1String(name)));
        const QDateTime when(QDate(2031, 12, 31), QTime(23, 59, 58));
        // The setter writes the file and the next line resets from it, so the comparison covers
        // the stored text and not just the member. The time has no milliseconds, so whole seconds
        // are enough.
        ResetUserInfoAndParam(m_path).SetLastLogonTime(when);
        QCOMPARE(ResetUserInfoAndParam(m_path).LastLogonTime, when);
    }
    QLocale::setDefault(QLocale::c());
}

void TestSettings::rememberedPassword_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QString>("password");

    // Vectors written by a standard DES-ECB implementation (openssl enc -des-ecb -nopad) with the
    // ID, zero-padded to 8 bytes, as key and the zero-padded password as data.
    QTest::newRow("short id, whole block")
        << QByteArray("UserID=test\r\nKeepPwd=1\r\nPassWord=7A2074A730002E64") << QStringLiteral("Secret99");
    QTest::newRow("short id, padded password")
        << QByteArray("UserID=test\r\nKeepPwd=1\r\nPassWord=320D01257F230B12") << QStringLiteral("ab12");
    QTest::newRow("id longer than a key")
        << QByteArray("UserID=cashier01\r\nKeepPwd=1\r\nPassWord=745418FF1CC76F20") << QStringLiteral("Secret99");
    QTest::newRow("lower-case hex") << QByteArray("UserID=test\r\nKeepPwd=1\r\nPassWord=320d01257f230b12")
                                    << QStringLiteral("ab12");
    QTest::newRow("not read without KeepPwd")
        << QByteArray("UserID=test\r\nKeepPwd=0\r\nPassWord=7A2074A730002E64") << QString();
    QTest::newRow("KeepPwd must be exactly 1")
        << QByteArray("UserID=test\r\nKeepPwd=yes\r\nPassWord=7A2074A730002E64") << QString();
    QTest::newRow("missing gives no password") << QByteArray("UserID=test\r\nKeepPwd=1") << QString();
    QTest::newRow("empty gives no password") << QByteArray("UserID=test\r\nKeepPwd=1\r\nPassWord=") << QString();
    QTest::newRow("damaged pair gives no password")
        << QByteArray("UserID=test\r\nKeepPwd=1\r\nPassWord=7A2074A73000ZZ64") << QString();
}

void TestSettings::rememberedPassword()
{
    QFETCH(QByteArray, general);
    QFETCH(QString, password);
    QCOMPARE(load("[General]\r\n" + general + "\r\n").Password, password);
}

void TestSettings::passwordMovesToNewUserId()
{
    TUserInfoAndParam& first = load("[General]\r\nUserID=test\r\nKeepPwd=1\r\nPassWord=7A2074A730002E64\r\n");
    QCOMPARE(first.Password, QStringLiteral("Secret99"));

    // The logon stores the new ID first, then the password under it.
    first.SetUserID(QStringLiteral("店长"));
    first.SetPassword(QStringLiteral("新密码pw"));
    const QString stored
        = StrToHex(DesCrypt(ToGbk(QStringLiteral("店长")), ToGbk(QStringLiteral("新密码pw")), 1, 0, {}));
    QVERIFY(fileBytes().contains("PassWord=" + stored.toLatin1() + "\r\n"));
    QCOMPARE(stored.size(), 16 * ((ToGbk(QStringLiteral("新密码pw")).size() + 7) / 8));

    TUserInfoAndParam& second = ResetUserInfoAndParam(m_path);
    QCOMPARE(second.UserID, QStringLiteral("店长"));
    QCOMPARE(second.Password, QStringLiteral("新密码pw"));
}

void TestSettings::passwordNotWrittenWithoutKeepPwd()
{
    TUserInfoAndParam& s = load("[General]\r\nKeepPwd=0\r\n");
    // With KeepPwd "0" the password lives in memory for the session, and not even the key name may
    // reach the file.
    s.SetPassword(QStringLiteral("hunter22"));
    QCOMPARE(s.Password, QStringLiteral("hunter22"));
    QVERIFY(!fileBytes().contains("PassWord"));

    // Turning remembering off leaves an earlier value in the file, unread.
    s.SetKeepPwd(QStringLiteral("1"));
    s.SetPassword(QStringLiteral("hunter22"));
    s.SetKeepPwd(QStringLiteral("0"));
    QVERIFY(fileBytes().contains("PassWord="));
    QCOMPARE(ResetUserInfoAndParam(m_path).Password, QString());
}

void TestSettings::emptySetterArgumentWritesNothing()
{
    const QByteArray content(
        "[General]\r\nUserID=anna\r\nKeepPwd=1\r\nPassWord=7A2074A730002E64\r\n[Set]\r\nIsPrint=1\r\n");
    TUserInfoAndParam& s = load(content);
    s.SetUserName(QStringLiteral("Anna"));
    s.SetUserName(QString());
    s.SetUserID(QString());
    s.SetKeepPwd(QString());
    s.SetIsPrint(QString());
    s.SetPassword(QString());
    s.SetLastLogonTime(QDateTime());
    QCOMPARE(s.UserName, QStringLiteral("Anna"));
    QCOMPARE(s.UserID, QStringLiteral("anna"));
    QCOMPARE(s.KeepPwd, QStringLiteral("1"));
    QCOMPARE(s.IsPrint, QStringLiteral("1"));
    QVERIFY(!s.Password.isEmpty());
    QCOMPARE(fileBytes(), content);
}

void TestSettings::settersWriteTheirKeys()
{
    TUserInfoAndParam& s = ResetUserInfoAndParam(m_path);
    s.SetUserName(QStringLiteral("Anna"));
    QVERIFY(!QFile::exists(m_path)); // the display name is session state only
    s.SetUserID(QStringLiteral("anna"));
    s.SetKeepPwd(QStringLiteral("1"));
    s.SetIsPrint(QStringLiteral("1"));
    s.SetPrnNum(0); // no range check when setting; loading clamps
    QCOMPARE(s.PrnNum, 0);
    QCOMPARE(fileBytes(), QByteArray("[General]\r\nUserID=anna\r\nKeepPwd=1\r\n[Set]\r\nIsPrint=1\r\nPrnNum=0\r\n"));

    s.SetPrnNum(3);
    TUserInfoAndParam& again = ResetUserInfoAndParam(m_path);
    QCOMPARE(again.UserID, QStringLiteral("anna"));
    QCOMPARE(again.KeepPwd, QStringLiteral("1"));
    QCOMPARE(again.IsPrint, QStringLiteral("1"));
    QCOMPARE(again.PrnNum, 3);

    again.SetVoice(QString());
    QCOMPARE(again.Voice, QStringLiteral("1"));
    again.SetVoice(QStringLiteral("0"));
    QCOMPARE(ResetUserInfoAndParam(m_path).Voice, QStringLiteral("0"));
}

void TestSettings::settingsAreOwnerOnly()
{
    ResetUserInfoAndParam(m_path).SetIsPrint(QStringLiteral("1"));
    QCOMPARE(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void TestSettings::refusedWriteRaises()
{
    // A folder where config.ini should be: reading gives defaults, writing is refused.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config.ini")));
    TUserInfoAndParam& s = ResetUserInfoAndParam(m_path);
    QCOMPARE(s.UserID, QStringLiteral("test"));
    // Written out instead of using the macro below because the message is checked too. QFAIL
    // leaves the test if nothing was thrown.
    try {
        s.SetIsPrint(QStringLiteral("1"));
        QFAIL("the write should have been refused");
    } catch (const SettingsWriteError& e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + m_path);
    }
    // The same store is used again after the first exception: a refused write must raise on later
    // calls as well, from other setters.
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, s.SetPrnNum(2));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, s.SetLastLogonTime(QDateTime::currentDateTime()));
}

void TestSettings::fixedMembers()
{
    // The file offers a version, but the member must keep its built-in value: 9.99 is ignored and
    // 1.07 stays.
    TUserInfoAndParam& s = load("[General]\r\nAppVersion=9.99\r\n");
    QCOMPARE(s.AppVersion, QStringLiteral("1.07"));
    QCOMPARE(s.LatestVersion, QStringLiteral("1.00"));
    QCOMPARE(s.CompanyName, QStringLiteral("有限公司"));
    QCOMPARE(s.TerminalId, QStringLiteral("dev01"));
    QCOMPARE(s.StoreId, QStringLiteral("02016"));
    // Compared with the function's own result, since no literal would suit every machine.
    QCOMPARE(s.TerminalMac, GetTerminalMac());
    QVERIFY(!s.InstalmentEnabled);
    QCOMPARE(s.MerchantRateCount, 0);
    QCOMPARE(s.CustomerRateCount, 0);
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
