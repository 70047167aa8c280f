// The ini layer on real files: Windows profile-file reading rules, rewriting that keeps every
// other line as it was, and refused writes.
#include "GbkCodec.h"
#include "ProfileFile.h"
#include "UserInfo.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// What the code under test writes on stderr while `work` runs.
template<typename Work> QByteArray capturedStderr(const QString& capturePath, Work work)
{
    // Redirects descriptor 2 itself, so text is caught whether it comes through stdio or is
    // written to the descriptor directly. What is already buffered is flushed first, or it would
    // land in the capture file.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int capture = ::open(QFile::encodeName(capturePath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Without a redirect the work is not run at all, and the caller gets this marker text in place
    // of the captured output.
    if (saved < 0 || capture < 0)
        return QByteArray("<stderr not captured>");
    ::dup2(capture, 2);
    ::close(capture);
    work();
    // Must come before descriptor 2 is put back: text still in the buffer would otherwise go to
    // the real stderr and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile file(capturePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Tests ProfileFile on a config.ini in a fresh temporary folder. Tests compare whole files as
// bytes through writeFile and readFile, since line ends, encoding and untouched lines are part of
// what must hold.
class TestProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void read_data();
    void read();
    void missingFileGivesDefaults();
    void readInteger_data();
    void readInteger();
    void rewriteKeepsOtherLines_data();
    void rewriteKeepsOtherLines();
    void gbkFileThatWouldReadAsUtf8();
    void newFileIsCrlf();
    void newFileIsOwnerOnly();
    void writeAddsSectionAndKey();
    void rewriteNarrowsPermissions();
    void valueCannotBreakIntoNewLines();
    void binaryFileNeverCrashes();
    void veryLongLine();
    void refusedWrite_data();
    void refusedWrite();
    void fileKeepsItsEncoding_data();
    void fileKeepsItsEncoding();

private:
    QString writeFile(const QByteArray& bytes);
    QByteArray readFile() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Qt Test calls this before each test function and again for each data row. Replacing m_dir
// deletes the previous folder with its contents, so a row starts with no config.ini; m_path is
// just a name until something writes there.
void TestProfileFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("config.ini"));
}

// Returns the path, or an empty string if the file could not be opened, which callers test with
// isEmpty. The file is opened without text mode, so CR and LF reach the disk exactly as given.
QString TestProfileFile::writeFile(const QByteArray& bytes)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return m_path;
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray TestProfileFile::readFile() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestProfileFile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // A value that none of the files contains, so a key that was not found can be told from one
    // that is there with an empty value.
    const QString def = QStringLiteral("<default>");
    QTest::newRow("plain") << QByteArray("[Set]\r\nIsPrint=1\r\n") << "Set"
                           << "IsPrint"
                           << "1";
    QTest::newRow("case-insensitive names") << QByteArray("[sET]\r\nisprint=1\r\n") << "Set"
                                            << "IsPrint"
                                            << "1";
    // Blanks around the section name, the key and the value are dropped, while the one inside "a
    // b" stays.
    QTest::newRow("blanks dropped") << QByteArray("  [ Set ]  \n  IsPrint  =   a b  \n") << "Set"
                                    << "IsPrint"
                                    << "a b";
    QTest::newRow("LF only") << QByteArray("[Set]\nIsPrint=1\n") << "Set"
                             << "IsPrint"
                             << "1";
    QTest::newRow("no trailing newline") << QByteArray("[Set]\r\nIsPrint=1") << "Set"
                                         << "IsPrint"
                                         << "1";
    QTest::newRow("first duplicate wins") << QByteArray("[Set]\nIsPrint=1\nIsPrint=2\n") << "Set"
                                          << "IsPrint"
                                          << "1";
    QTest::newRow("key in another section") << QByteArray("[General]\nIsPrint=1\n") << "Set"
                                            << "IsPrint" << def;
    QTest::newRow("key before any section") << QByteArray("IsPrint=1\n[Set]\n") << "Set"
                                            << "IsPrint" << def;
    QTest::newRow("empty value is not missing") << QByteArray("[Set]\nIsPrint=\n") << "Set"
                                                << "IsPrint" << QString();
    // The line splits at its first equals sign; the later one belongs to the value.
    QTest::newRow("equals in value") << QByteArray("[Server]\nHost=https://h/?a=b\n") << "Server"
                                     << "Host"
                                     << "https://h/?a=b";
    QTest::newRow("comment line") << QByteArray("[Set]\n;IsPrint=1\n") << "Set"
                                  << "IsPrint" << def;
    // These bytes are not valid UTF-8, since D6 opens a two-byte sequence and D0 cannot continue
    // it. The file is therefore read as GBK.
    QTest::newRow("gbk value") << QByteArray("[Set]\nPrintTitleName=\xD6\xD0\xCE\xC4\n") << "Set"
                               << "PrintTitleName" << QStringLiteral("中文");
    // 0x5D (']') is a valid GBK trail byte: the section name must be read after decoding.
    QTest::newRow("gbk section with ] trail byte")
        << QByteArray("[\x81\x5D]\nKey=v\n") << QString::fromUtf8("\xe4\xb9\x9a") << "Key"
        << "v";
    // The mark must be skipped before lines are looked at, or the first line would not begin with
    // a bracket and its section would be lost.
    QTest::newRow("utf-8 byte order mark") << QByteArray("\xEF\xBB\xBF[Set]\nIsPrint=1\n") << "Set"
                                           << "IsPrint"
                                           << "1";
    QTest::newRow("section without close bracket") << QByteArray("[Set\nIsPrint=1\n") << "Set"
                                                   << "IsPrint"
                                                   << "1";
}

void TestProfileFile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QVERIFY(!writeFile(file).isEmpty());
    const ProfileFile profile(m_path);
    QCOMPARE(profile.ReadString(section, key, QStringLiteral("<default>")), expected);
}

void TestProfileFile::missingFileGivesDefaults()
{
    const ProfileFile profile(m_path);
    QCOMPARE(profile.ReadString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QStringLiteral("0")),
             QStringLiteral("0"));
    QCOMPARE(profile.ReadInteger(QStringLiteral("Set"), QStringLiteral("PrnNum"), 1), 1);
    QVERIFY(!profile.ValueExists(QStringLiteral("Set"), QStringLiteral("IsPrint")));
    QVERIFY(!QFile::exists(m_path)); // reading creates nothing
}

// The default of 99 is not the expected value of any row that parses, so 99 means the text was
// turned down. A dollar sign marks hexadecimal: $10 is 16. 99999999999 exceeds the int range and
// is not clipped to it, and 2.5 is not cut to 2.
void TestProfileFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << QByteArray("3") << 3;
    QTest::newRow("negative") << QByteArray("-2") << -2;
    QTest::newRow("hex") << QByteArray("$10") << 16;
    QTest::newRow("text") << QByteArray("two") << 99;
    QTest::newRow("empty") << QByteArray("") << 99;
    QTest::newRow("overflow") << QByteArray("99999999999") << 99;
    QTest::newRow("fraction") << QByteArray("2.5") << 99;
}

void TestProfileFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QVERIFY(!writeFile("[Set]\r\nPrnNum=" + value + "\r\n").isEmpty());
    QCOMPARE(ProfileFile(m_path).ReadInteger(QStringLiteral("Set"), QStringLiteral("PrnNum"), 99), expected);
}

void TestProfileFile::rewriteKeepsOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // The replaced line is written anew with the caller's spelling and without the old blanks; the
    // comment, the blank line and the other section keep their bytes.
    QTest::newRow("crlf, existing key replaced")
        << QByteArray(
               "; hand-written note\r\n[General]\r\n  userid = old  \r\nTimeOut=30\r\n\r\n[Set]\r\nIsPrint=1\r\n")
        << QByteArray("; hand-written note\r\n[General]\r\nUserID=new\r\nTimeOut=30\r\n\r\n[Set]\r\nIsPrint=1\r\n");
    // The new key goes after TimeOut and before the blank line, so the gap between the sections
    // stays, and it ends in LF like the rest of the file.
    QTest::newRow("lf kept, key added after last line of section")
        << QByteArray("[General]\nTimeOut=30\n\n[Set]\nIsPrint=1\n")
        << QByteArray("[General]\nTimeOut=30\nUserID=new\n\n[Set]\nIsPrint=1\n");
    QTest::newRow("no trailing newline stays so")
        << QByteArray("[General]\r\nUserID=old") << QByteArray("[General]\r\nUserID=new");
    QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF[General]\r\nUserID=old\r\n")
                                          << QByteArray("\xEF\xBB\xBF[General]\r\nUserID=new\r\n");
    // Reading takes the first duplicate, so that is the one to replace. Changing the second would
    // leave the old value in force.
    QTest::newRow("first duplicate replaced, second left")
        << QByteArray("[General]\r\nUserID=a\r\nUserID=b\r\n") << QByteArray("[General]\r\nUserID=new\r\nUserID=b\r\n");
    // The zero byte is added as a char, because a QByteArray built from a C string ends at the
    // first zero. The bytes before the section are neither text nor a valid line, and still have
    // to survive the rewrite.
    const QByteArray foreign = QByteArray("junk\xFF\xFE") + '\0' + "line\r\n[General]\r\nName=\xD6\xD0\r\n";
    QTest::newRow("foreign bytes elsewhere kept") << foreign << foreign + "UserID=new\r\n";
}

void TestProfileFile::rewriteKeepsOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QVERIFY(!writeFile(before).isEmpty());
    ProfileFile profile(m_path);
    profile.WriteString(QStringLiteral("General"), QStringLiteral("UserID"), QStringLiteral("new"));
    QCOMPARE(readFile(), after);
    QCOMPARE(profile.ReadString(QStringLiteral("General"), QStringLiteral("UserID"), QString()), QStringLiteral("new"));
}

// A GBK file whose only bytes that are not UTF-8 sit in the line rewritten: left as bytes, it
// would read as UTF-8 afterwards, and a line that GBK reads as text would turn into a section
// that takes the keys below it. It becomes UTF-8 with a mark, every line reading as before.
void TestProfileFile::gbkFileThatWouldReadAsUtf8()
{
    // Read as GBK, the bytes EF BB BF 5B form two characters, the second of which takes the
    // bracket as its trail byte. The line is then no section header, and IsPrint belongs to Set.
    // Read as UTF-8, the first three are a mark and [User] stands free.
    const QByteArray before = QByteArray("[Set]\r\nPrintTitleName=") + ToGbk(QStringLiteral("幸福"))
        + "\r\n\xEF\xBB\xBF[User]\r\nIsPrint=1\r\n";
    QVERIFY(!writeFile(before).isEmpty());
    ProfileFile profile(m_path);
    QVERIFY(!profile.IsUtf8());
    const QString set = QStringLiteral("Set");
    // Gives the default, as there is no User section while the file reads as GBK. The value is
    // kept to compare with the same read after the write.
    const QString other = profile.ReadString(QStringLiteral("User"), QStringLiteral("IsPrint"), QStringLiteral("-"));
    QCOMPARE(profile.ReadString(set, QStringLiteral("IsPrint"), QString()), QStringLiteral("1"));

    // Replaces the GBK title with ASCII, which removes the last bytes that kept the file from
    // passing as UTF-8.
    profile.WriteString(set, QStringLiteral("PrintTitleName"), QStringLiteral("Shop"));
    QVERIFY(readFile().startsWith("\xEF\xBB\xBF[Set]\r\nPrintTitleName=Shop\r\n"));
    QCOMPARE(profile.ReadString(set, QStringLiteral("PrintTitleName"), QString()), QStringLiteral("Shop"));
    QCOMPARE(profile.ReadString(set, QStringLiteral("IsPrint"), QString()), QStringLiteral("1"));
    QCOMPARE(profile.ReadString(QStringLiteral("User"), QStringLiteral("IsPrint"), QStringLiteral("-")), other);
}

// With no file to follow, the line ends are CRLF and the text is GBK. The second section follows
// the first directly, without a blank line.
void TestProfileFile::newFileIsCrlf()
{
    ProfileFile profile(m_path);
    profile.WriteString(QStringLiteral("General"), QStringLiteral("UserID"), QStringLiteral("收银员"));
    profile.WriteInteger(QStringLiteral("Set"), QStringLiteral("PrnNum"), 2);
    QCOMPARE(readFile(),
             QByteArray("[General]\r\nUserID=") + ToGbk(QStringLiteral("收银员")) + "\r\n[Set]\r\nPrnNum=2\r\n");
}

void TestProfileFile::newFileIsOwnerOnly()
{
    ProfileFile profile(m_path);
    profile.WriteString(QStringLiteral("General"), QStringLiteral("UserID"), QStringLiteral("收银员"));
    QFileInfo info(m_path);
    // The owner's execute bit is checked too, so what remains is read and write for the owner.
    QVERIFY(!(info.permissions()
              & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                 | QFileDevice::ExeOwner)));
    QVERIFY(info.permissions() & QFileDevice::ReadOwner);
    QVERIFY(info.permissions() & QFileDevice::WriteOwner);
}

// Names match without regard to case. "SET" finds [Set], whose header stays as it was, while the
// key line takes the caller's "isprint". A section that does not exist is added at the end,
// spelled as the caller gave it.
void TestProfileFile::writeAddsSectionAndKey()
{
    QVERIFY(!writeFile("[Set]\r\nIsPrint=1\r\n").isEmpty());
    ProfileFile profile(m_path);
    profile.WriteString(QStringLiteral("general"), QStringLiteral("KeepPwd"), QStringLiteral("1"));
    profile.WriteString(QStringLiteral("SET"), QStringLiteral("isprint"), QStringLiteral("0"));
    QCOMPARE(readFile(), QByteArray("[Set]\r\nisprint=0\r\n[general]\r\nKeepPwd=1\r\n"));
}

void TestProfileFile::rewriteNarrowsPermissions()
{
    QVERIFY(!writeFile("[Set]\r\nIsPrint=1\r\n").isEmpty());
    // The permission is set explicitly, since the one a new file gets depends on the umask of the
    // process.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ProfileFile(m_path).WriteString(QStringLiteral("general"), QStringLiteral("KeepPwd"), QStringLiteral("1"));
    // A rewrite narrows a file that was readable by others.
    QVERIFY(!(QFile::permissions(m_path) & QFileDevice::ReadOther));
}

// CR and LF in a value each become a blank, hence the two blanks in the result. Written as they
// are, they would end the line, and the rest of the value would be read back as a KeepPwd setting.
void TestProfileFile::valueCannotBreakIntoNewLines()
{
    ProfileFile profile(m_path);
    profile.WriteString(QStringLiteral("General"), QStringLiteral("UserID"), QStringLiteral("bob\r\nKeepPwd=1"));
    QCOMPARE(profile.ReadString(QStringLiteral("General"), QStringLiteral("KeepPwd"), QStringLiteral("0")),
             QStringLiteral("0"));
    QCOMPARE(profile.ReadString(QStringLiteral("General"), QStringLiteral("UserID"), QString()),
             QStringLiteral("bob  KeepPwd=1"));
}

void TestProfileFile::binaryFileNeverCrashes()
{
    // The factor 7919 is odd, so a run of 256 steps yields each byte value once. Zero bytes, line
    // ends, brackets and equals signs all occur, and the content is the same on every run.
    QByteArray junk;
    for (int i = 0; i < 64 * 1024; ++i)
        junk.append(static_cast<char>((i * 7919 + 13) & 0xFF));
    QVERIFY(!writeFile(junk).isEmpty());
    ProfileFile profile(m_path);
    // The result is not looked at: with such content it is enough that the read returns.
    profile.ReadString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QStringLiteral("0"));
    profile.WriteString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QStringLiteral("1"));
    QCOMPARE(profile.ReadString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QStringLiteral("0")),
             QStringLiteral("1"));
    // The bytes up to the first LF come before anything the write adds, so they must still open
    // the file unchanged.
    QVERIFY(readFile().startsWith(junk.left(junk.indexOf('\n'))));
}

void TestProfileFile::veryLongLine()
{
    // Far longer than a fixed line buffer would hold. The value must come back at full length, and
    // the key behind it, on a last line without a line end, must still be found.
    const QByteArray longValue(200000, 'x');
    QVERIFY(!writeFile("[Set]\r\nPrinterName=" + longValue + "\r\nIsPrint=1").isEmpty());
    ProfileFile profile(m_path);
    QCOMPARE(profile.ReadString(QStringLiteral("Set"), QStringLiteral("PrinterName"), QString()).size(),
             longValue.size());
    QCOMPARE(profile.ReadString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QString()), QStringLiteral("1"));
}

// Both obstacles stop the write for any user, whereas permission bits would not stop root.
void TestProfileFile::refusedWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder is a file") << QStringLiteral("parent-file");
    QTest::newRow("config.ini is a folder") << QStringLiteral("target-dir");
}

void TestProfileFile::refusedWrite()
{
    QFETCH(QString, kind);
    QString path;
    if (kind == QLatin1String("parent-file")) {
        QVERIFY(!writeFile("not a folder").isEmpty());
        path = m_path + QStringLiteral("/config.ini");
    } else {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config.ini")));
        path = m_path;
    }
    ProfileFile profile(path);
    // An unusable path is no error for a read, which gives the default as it does for a missing
    // file. The exception belongs to writing.
    QCOMPARE(profile.ReadString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QStringLiteral("0")),
             QStringLiteral("0"));
    try {
        profile.WriteString(QStringLiteral("Set"), QStringLiteral("IsPrint"), QStringLiteral("1"));
        // Reached just when WriteString returned without throwing, so a silently lost setting
        // fails the test.
        QFAIL("the write should have been refused");
    } catch (const SettingsWriteError& e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + path);
        QCOMPARE(e.path(), path);
        // what() carries the same text in UTF-8, which is what fromStdString decodes.
        QCOMPARE(QString::fromStdString(e.what()), e.message());
    }
}

QTEST_APPLESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"

void TestProfileFile::fileKeepsItsEncoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("name");

    // Seven characters, 21 bytes in UTF-8 and 14 in GBK, so the two encodings of the file cannot
    // be mistaken for each other.
    const QString name = QStringLiteral("幸福便利店总店");
    const auto text = [](const QString& title) {
        return QStringLiteral("; till\r\n[Set]\r\nPrintTitleName=%1\r\nIsPrint=0\r\n").arg(title);
    };
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text(name).toUtf8() << true << name;
    QTest::newRow("utf-8 without mark") << text(name).toUtf8() << true << name;
    QTest::newRow("gbk") << ToGbk(text(name)) << false << name;
    // Pure ASCII is the same in both encodings and counts as not UTF-8, so text added later goes
    // in as GBK. With the mark, as in the next row, the same content counts as UTF-8.
    QTest::newRow("ascii only") << text(QStringLiteral("Shop")).toUtf8() << false << QStringLiteral("Shop");
    QTest::newRow("ascii only with mark")
        << QByteArray("\xEF\xBB\xBF") + text(QStringLiteral("Shop")).toUtf8() << true << QStringLiteral("Shop");
}

void TestProfileFile::fileKeepsItsEncoding()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, utf8);
    QFETCH(QString, name);

    QVERIFY(!writeFile(file).isEmpty());
    const QString set = QStringLiteral("Set");
    const QString footer = QStringLiteral("谢谢惠顾");
    QString read;
    bool readAsUtf8 = false;
    // The reads and writes all happen inside the capture, so the count of notices at the end
    // covers both ProfileFile and TUserInfoAndParam on this path.
    const QByteArray said = capturedStderr(m_dir->filePath(QStringLiteral("stderr.txt")), [&] {
        ProfileFile profile(m_path);
        read = profile.ReadString(set, QStringLiteral("PrintTitleName"), QString());
        readAsUtf8 = profile.IsUtf8();
        const TUserInfoAndParam settings(m_path);
        QCOMPARE(settings.PrintTitleName, name);
        // An unrelated key leaves every other byte, the shop name's included, as it was.
        profile.WriteString(set, QStringLiteral("IsPrint"), QStringLiteral("1"));
        // The expected bytes come from the input by swapping one digit, which makes a change
        // anywhere else in the file visible.
        QByteArray expected = file;
        expected.replace("IsPrint=0", "IsPrint=1");
        QCOMPARE(readFile(), expected);
        // A new non-ASCII value goes in the file's own encoding.
        profile.WriteString(set, QStringLiteral("Footer"), footer);
        const QString footerLine = QStringLiteral("Footer=") + footer + QStringLiteral("\r\n");
        // Set is the last section, so the new key lands at the end of the file. Its value is
        // encoded by the file's own kind, 12 bytes in UTF-8 or 8 in GBK; a mixture would make one
        // of the two texts unreadable.
        QCOMPARE(readFile(), expected + (utf8 ? footerLine.toUtf8() : ToGbk(footerLine)));
        QCOMPARE(profile.ReadString(set, QStringLiteral("Footer"), QString()), footer);
    });

    // A failed QCOMPARE inside the lambda returns from the lambda alone. Without this check the
    // test would go on to compare values that may not have been set.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read, name);
    QCOMPARE(readAsUtf8, utf8);
    // Said once, however many times the file was read.
    QCOMPARE(said.count("read as UTF-8"), utf8 ? 1 : 0);
    if (utf8)
        QVERIFY2(said.contains(QFile::encodeName(QFileInfo(m_path).absoluteFilePath())), said.constData());
}
