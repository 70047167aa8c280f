#include "ProfileFile.h"

#include "AppPaths.h"
#include "DesUnit.h"
#include "GbkCodec.h"
#include "UserInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <cstdio>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value must stay on its own line: line breaks would start new keys or sections.
QString OneLine(const QString& value)
{
    QString out = value;
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out.trimmed();
}

// Text that is valid UTF-8 and holds at least one non-ASCII byte. GBK text of any length is
// almost never valid UTF-8, while plain ASCII reads the same either way and stays GBK.
bool LooksLikeUtf8(const QByteArray& data)
{
    bool nonAscii = false;
    for (const char c : data) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    if (!nonAscii)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    return !decoder.hasError();
}

} // namespace

ProfileFile::ProfileFile(const QString& path)
    : m_path(path)
{ }

QByteArray ProfileFile::Encode(const QString& text, bool utf8)
{
    return utf8 ? text.toUtf8() : ToGbk(text);
}

ProfileFile::Line ProfileFile::Parse(const QByteArray& raw, bool utf8)
{
    Line line;
    line.raw = raw;
    const QString text = (utf8 ? QString::fromUtf8(raw) : FromGbk(raw)).trimmed();
    if (text.isEmpty() || text.startsWith(u';'))
        return line;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        line.isSection = true;
        line.section = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
        return line;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return line;
    line.key = text.left(eq).trimmed();
    if (line.key.isEmpty())
        return line;
    line.isKey = true;
    line.value = text.mid(eq + 1).trimmed();
    return line;
}

ProfileFile::Content ProfileFile::Load(bool* readable) const
{
    Content content;
    if (readable)
        *readable = true;
    QFile file(m_path);
    if (!file.exists())
        return content;
    if (!file.open(QIODevice::ReadOnly)) {
        if (readable)
            *readable = false;
        return content;
    }
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) {
        content.byteOrderMark = true;
        data.remove(0, 3);
    }
    content.utf8 = content.byteOrderMark || LooksLikeUtf8(data);
    if (content.utf8)
        ReportUtf8();
    if (data.isEmpty())
        return content;

    const qsizetype firstLf = data.indexOf('\n');
    content.eol = (firstLf > 0 && data.at(firstLf - 1) == '\r') || firstLf < 0 ? QByteArray("\r\n") : QByteArray("\n");
    content.endsWithEol = data.endsWith('\n');
    if (content.endsWithEol)
        data.chop(1);
    const QList<QByteArray> rawLines = data.split('\n');
    content.lines.reserve(rawLines.size());
    for (QByteArray raw : rawLines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        content.lines.append(Parse(raw, content.utf8));
    }
    return content;
}

void ProfileFile::ReportUtf8() const
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QString path = QFileInfo(m_path).absoluteFilePath();
    {
        const QMutexLocker lock(&mutex);
        if (reported.contains(path))
            return;
        reported.insert(path);
    }
    const QByteArray line = (path + QStringLiteral(": 按 UTF-8 编码读取 / read as UTF-8\n")).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

qsizetype ProfileFile::FindKey(const Content& content, const QString& section, const QString& key)
{
    bool inSection = false;
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const Line& line = content.lines.at(i);
        if (line.isSection)
            inSection = SameName(line.section, section);
        else if (inSection && line.isKey && SameName(line.key, key))
            return i;
    }
    return -1;
}

QString ProfileFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Content content = Load();
    const qsizetype at = FindKey(content, section, key);
    return at < 0 ? defaultValue : content.lines.at(at).value;
}

int ProfileFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QString text = ReadString(section, key, QString()).trimmed();
    if (!IsInteger(text))
        return defaultValue;
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    bool ok = false;
    qint64 value;
    if (digits.startsWith(u'$'))
        value = digits.mid(1).toLongLong(&ok, 16);
    else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = digits.mid(2).toLongLong(&ok, 16);
    else
        value = digits.toLongLong(&ok, 10);
    if (!ok)
        return defaultValue;
    if (negative)
        value = -value;
    return static_cast<int>(static_cast<quint32>(value));
}

bool ProfileFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKey(Load(), section, key) >= 0;
}

bool ProfileFile::IsUtf8() const
{
    return Load().utf8;
}

void ProfileFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    bool readable = true;
    Content content = Load(&readable);
    if (!readable)
        throw SettingsWriteError(m_path); // rewriting would drop what we could not read

    const bool utf8 = content.utf8;
    const QByteArray keyLine = Encode(key.trimmed() + u'=' + OneLine(value), utf8);
    const qsizetype at = FindKey(content, section, key);
    if (at >= 0) {
        content.lines[at] = Parse(keyLine, utf8);
    } else {
        // Append to the first section of that name, after its last non-blank line.
        qsizetype insertAt = -1;
        bool inSection = false;
        for (qsizetype i = 0; i < content.lines.size(); ++i) {
            const Line& line = content.lines.at(i);
            if (line.isSection) {
                if (inSection)
                    break;
                inSection = SameName(line.section, section);
                if (inSection)
                    insertAt = i + 1;
            } else if (inSection && !line.raw.trimmed().isEmpty()) {
                insertAt = i + 1;
            }
        }
        if (insertAt >= 0) {
            content.lines.insert(insertAt, Parse(keyLine, utf8));
        } else {
            content.lines.append(Parse(Encode(u'[' + section.trimmed() + u']', utf8), utf8));
            content.lines.append(Parse(keyLine, utf8));
        }
    }

    // The lines as they are written, each turned into bytes by lineBytes.
    const auto joined = [&content](const auto& lineBytes) {
        QByteArray body;
        for (qsizetype i = 0; i < content.lines.size(); ++i) {
            body += lineBytes(content.lines.at(i).raw);
            if (i + 1 < content.lines.size() || content.endsWithEol)
                body += content.eol;
        }
        return body;
    };
    QByteArray body = joined([](const QByteArray& raw) { return raw; });
    bool byteOrderMark = content.byteOrderMark;
    if (!utf8 && LooksLikeUtf8(body)) {
        // The bytes that made this file GBK are gone (they were in the line replaced), or the new
        // line happens to be valid UTF-8: read again, the file would be taken for UTF-8 and its
        // other lines could read differently. It is written as UTF-8 with a byte order mark
        // instead, every line as it read before.
        body = joined([](const QByteArray& raw) { return FromGbk(raw).toUtf8(); });
        byteOrderMark = true;
    }
    const QByteArray data = (byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + body;

    // The first write in a fresh user config folder creates that folder, owner-only.
    MakeOwnerOnlyFolder(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsWriteError(m_path);
    // The file holds the remembered password: only its owner may read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        throw SettingsWriteError(m_path);
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void ProfileFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}
