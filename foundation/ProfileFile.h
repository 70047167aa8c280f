#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An ini file with the rules of Windows profile files: sections and keys match without regard to
// case, blanks around names and values are dropped, the first of duplicate keys wins, and a
// missing file or key gives the caller's default. Text is GBK, unless the file starts with a
// UTF-8 byte-order mark or is valid UTF-8 holding non-ASCII bytes (as most editors save it):
// then it is read and written as UTF-8, and the first such read of a path says so once on
// stderr. CRLF and LF are both read.
//
// Every call reads the file afresh; a write rewrites the whole file through a temporary file
// and a rename, keeping every other line byte for byte and the file's line-end style (CRLF for
// a new file), with owner-only permissions. A refused write raises SettingsWriteError.
class ProfileFile
{
public:
    explicit ProfileFile(const QString& path);

    QString path() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The value as a decimal (or "$"/"0x" hex) integer; defaultValue when missing or unreadable.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // True when the file is read (and written back) as UTF-8 rather than GBK.
    bool IsUtf8() const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    struct Line
    {
        QByteArray raw; // the line's bytes without its line end
        QString section; // for a section header: its name; otherwise empty
        QString key; // for a key line: its name; otherwise empty
        QString value; // for a key line: its value, blanks dropped
        bool isSection = false;
        bool isKey = false;
    };
    struct Content
    {
        QList<Line> lines;
        QByteArray eol = "\r\n";
        bool endsWithEol = true;
        bool byteOrderMark = false; // a UTF-8 mark before the first line, written back as found
        bool utf8 = false; // the file's text is UTF-8, not GBK
    };

    // Reads and parses the file; `readable` is false when it exists but cannot be read.
    Content Load(bool* readable = nullptr) const;
    static Line Parse(const QByteArray& raw, bool utf8);
    static QByteArray Encode(const QString& text, bool utf8);
    // Says once per path and process that the file was read as UTF-8.
    void ReportUtf8() const;
    // Index of the key's line (first match in file order), or -1.
    static qsizetype FindKey(const Content& content, const QString& section, const QString& key);

    QString m_path;
};
