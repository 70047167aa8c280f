// Where the terminal keeps its files (real folders in a temporary tree, Chinese names among them)
// and which adapter's address names the terminal (tables of adapter lists).
#include "AppPaths.h"
#include "GbkCodec.h"
#include "OrderJournal.h"
#include "TradeLog.h"
#include "UserInfo.h"

#include <QtTest>

#include <algorithm>

namespace {

// "name flags address": flags are letters, l loopback, e Ethernet, w wireless, p physical device,
// v virtual link or bridge; "-" for none.
NetAdapter Adapter(const QString& row)
{
    // value() gives an empty string past the end of the list, so a row such as "c0 ep" makes an
    // adapter with an empty address.
    const QStringList parts = row.split(u' ');
    NetAdapter a;
    a.name = parts.value(0);
    const QString flags = parts.value(1);
    a.loopback = flags.contains(u'l');
    a.ethernet = flags.contains(u'e');
    a.wireless = flags.contains(u'w');
    a.physical = flags.contains(u'p');
    a.virtualLink = flags.contains(u'v');
    a.hardwareAddress = parts.value(2);
    return a;
}

} // namespace

class TestAppPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void configFolder_data();
    void configFolder();
    void configFolderIsWorkingDirectory();
    void filesLiveInAChineseFolder_data();
    void filesLiveInAChineseFolder();
    void terminalMac_data();
    void terminalMac();
    void terminalMacOfThisMachine();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

void TestAppPaths::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCwd = QDir::currentPath();
}

void TestAppPaths::cleanup()
{
    QDir::setCurrent(m_oldCwd);
}

void TestAppPaths::configFolder_data()
{
    QTest::addColumn<QString>("besideExe"); // what lies at bin/config.ini: "file", "folder" or ""
    QTest::addColumn<QString>("expected"); // relative to the temporary tree
    QTest::newRow("config.ini beside the executable") << "file"
                                                      << "bin/config.ini";
    QTest::newRow("none beside: user config folder") << ""
                                                     << "user/scanpay/config.ini";
    QTest::newRow("a folder named config.ini is no config") << "folder"
                                                            << "user/scanpay/config.ini";
}

void TestAppPaths::configFolder()
{
    QFETCH(QString, besideExe);
    QFETCH(QString, expected);
    const QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("bin")));
    if (besideExe == QLatin1String("file")) {
        QFile file(root.filePath(QStringLiteral("bin/config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Set]\r\nPrnNum=2\r\n");
    } else if (besideExe == QLatin1String("folder")) {
        QVERIFY(root.mkdir(QStringLiteral("bin/config.ini")));
    }

    const QString path = ConfigPathFor(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("user")));
    QCOMPARE(path, root.filePath(expected));
    // Reading creates nothing.
    TUserInfoAndParam& settings = ResetUserInfoAndParam(path);
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("user"))));
    QCOMPARE(settings.PrnNum, besideExe == QLatin1String("file") ? 2 : 1);

    settings.SetIsPrint(QStringLiteral("1"));
    QCOMPARE(ResetUserInfoAndParam(path).IsPrint, QStringLiteral("1"));
    if (expected.startsWith(QLatin1String("user/"))) {
        // The first write made the folder.
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("user/scanpay"))).isDir());
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("bin/config.ini")))
                || QFileInfo(root.filePath(QStringLiteral("bin/config.ini"))).isDir());
    }
}

void TestAppPaths::configFolderIsWorkingDirectory()
{
    const QString folder = m_dir->filePath(QStringLiteral("user/scanpay"));
    QVERIFY(EnterConfigFolder(folder + QStringLiteral("/config.ini")));
    QCOMPARE(QDir::currentPath(), folder);
    // A folder that cannot be made leaves the working directory alone.
    QFile blocker(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!EnterConfigFolder(m_dir->filePath(QStringLiteral("file/scanpay/config.ini"))));
    QCOMPARE(QDir::currentPath(), folder);
}

// A till whose folders have Chinese names (a portable copy in 收银台, a user called 张三): the
// settings, the trade log and the order journal are all found and written there, whatever code
// page the system's own file names use.
void TestAppPaths::filesLiveInAChineseFolder_data()
{
    QTest::addColumn<bool>("portable"); // a config.ini beside the executable
    QTest::addColumn<QString>("expected"); // the folder of the config.ini, relative to the tree
    QTest::newRow("portable copy") << true << QStringLiteral("收银台 一号/bin");
    QTest::newRow("user's folder") << false << QStringLiteral("用户/张三/scanpay");
}

void TestAppPaths::filesLiveInAChineseFolder()
{
    QFETCH(bool, portable);
    QFETCH(QString, expected);
    const QDir root(m_dir->path());
    const QString exeDir = root.filePath(QStringLiteral("收银台 一号/bin"));
    QVERIFY(root.mkpath(exeDir));
    if (portable) {
        QFile file(QDir(exeDir).filePath(QStringLiteral("config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\r\nLogPrint=1\r\n");
    }
    const QString path = ConfigPathFor(exeDir, root.filePath(QStringLiteral("用户/张三")));
    const QString folder = root.filePath(expected);
    QCOMPARE(path, QDir(folder).filePath(QStringLiteral("config.ini")));

    TUserInfoAndParam& settings = ResetUserInfoAndParam(path);
    settings.SetUserID(QStringLiteral("收银员"));
    QCOMPARE(ResetUserInfoAndParam(path).UserID, QStringLiteral("收银员"));
    QVERIFY(EnterConfigFolder(path));
    QCOMPARE(QDir::currentPath(), folder);

    GetUserInfoAndParam().LogPrint = QStringLiteral("1");
    WriteTradeLog(QStringLiteral("发送数据:{}"));
    const QStringList logs = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile log(QDir(folder).filePath(logs.first()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(FromGbk(log.readAll()).contains(QStringLiteral("发送数据:{}")));

    const QString journalPath = QDir(folder).filePath(QStringLiteral("orders.db"));
    {
        OrderJournal journal;
        QString error;
        QVERIFY2(journal.open(journalPath, &error), qPrintable(error));
        JournalEntry order;
        order.Kind = QLatin1String(OrderJournal::KindOrder);
        order.OutNo = QStringLiteral("O1");
        order.AmountFen = 100;
        QVERIFY2(journal.recordSent(order, &error), qPrintable(error));
    }
    // The database is the file in that folder, not one under a mangled name elsewhere.
    QVERIFY(QFileInfo(journalPath).size() > 0 || QFileInfo::exists(journalPath + QStringLiteral("-wal")));
    OrderJournal again;
    QVERIFY(again.open(journalPath));
    QCOMPARE(again.entry(QStringLiteral("O1")).AmountFen, 100);
}

void TestAppPaths::terminalMac_data()
{
    QTest::addColumn<QStringList>("adapters"); // "name flags address", see Adapter()
    QTest::addColumn<QString>("mac");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("loopback only") << QStringList {"lo l 00:00:00:00:00:00"} << QString();
    QTest::newRow("physical Ethernet before Wi-Fi")
        << QStringList {"wlp2s0 ewp aa:bb:cc:dd:ee:ff", "enp3s0 ep 00:1a:2b:3c:4d:5e"} << "001A2B3C4D5E";
    QTest::newRow("Wi-Fi before a device-less Ethernet")
        << QStringList {"eth0 e 02:42:ac:11:00:02", "wlan0 ewp aa:bb:cc:dd:ee:ff"} << "AABBCCDDEEFF";
    QTest::newRow("container and bridge adapters never count")
        << QStringList {"docker0 e 02:42:11:11:11:11", "br-1f2e e 02:42:22:22:22:22", "veth12ab e 9a:33:33:33:33:33",
                        "virbr0 e 52:54:00:44:44:44", "enp0s31f6 ep 3c:52:82:00:00:01"}
        << "3C5282000001";
    QTest::newRow("only container adapters")
        << QStringList {"docker0 ep 02:42:11:11:11:11", "veth1 e 9a:00:00:00:00:01"} << QString();
    QTest::newRow("bridge and virtual links skipped")
        << QStringList {"lan0 ev 02:00:00:00:00:01", "tun0 v 00:00:00:00:00:00", "eth1 e 02:00:00:00:00:02"}
        << "020000000002";
    QTest::newRow("lowest name within a group, whatever the order")
        << QStringList {"enp5s0 ep 00:00:00:00:00:05", "enp1s0 ep 00:00:00:00:00:01", "enp3s0 ep 00:00:00:00:00:03"}
        << "000000000001";
    QTest::newRow("a container's own eth0")
        << QStringList {"lo l 00:00:00:00:00:00", "eth0 e 02:42:ac:11:00:02"} << "0242AC110002";
    QTest::newRow("zero and odd addresses skipped")
        << QStringList {"a0 ep 00:00:00:00:00:00", "b0 ep not-an-address", "c0 ep", "d0 ep 0a:0b:0c:0d:0e:0f"}
        << "0A0B0C0D0E0F";
    // Windows names adapters by GUID and marks what has no hardware behind it (a Hyper-V switch
    // port, a VPN's TAP adapter, Wi-Fi Direct's virtual adapter) as virtual.
    QTest::newRow("Windows: virtual ports and adapters skipped")
        << QStringList {"{0B2C} ev 00:15:5d:01:02:03", "{1C3D} ev 00:ff:11:22:33:44", "{2D4E} wv 12:34:56:78:9a:bc",
                        "{3E5F} wp 34:56:78:9a:bc:de", "{4F60} ep 3c:52:82:00:00:02"}
        << "3C5282000002";
    QTest::newRow("Windows: only Wi-Fi hardware")
        << QStringList {"{2D4E} wv 12:34:56:78:9a:bc", "{3E5F} wp 34:56:78:9a:bc:de"} << "3456789ABCDE";
}

void TestAppPaths::terminalMac()
{
    QFETCH(QStringList, adapters);
    QFETCH(QString, mac);
    QList<NetAdapter> list;
    for (const QString& row : adapters)
        list.append(Adapter(row));
    QCOMPARE(ChooseTerminalMac(list), mac);
    // The same address whatever order the platform lists its adapters in.
    std::reverse(list.begin(), list.end());
    QCOMPARE(ChooseTerminalMac(list), mac);
}

void TestAppPaths::terminalMacOfThisMachine()
{
    const QString mac = GetTerminalMac();
    // An empty result is allowed, because the machine running the test may have no adapter that
    // qualifies.
    QVERIFY(mac.isEmpty() || QRegularExpression(QStringLiteral("^[0-9A-F]{12}$")).match(mac).hasMatch());
    QCOMPARE(GetTerminalMac(), mac);
}

// This main creates a QCoreApplication, which the calls for the program's own path and folder
// depend on.
QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
