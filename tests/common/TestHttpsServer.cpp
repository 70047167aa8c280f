/*
 * Holds the parts of the server class that do not depend on where the server runs: header look-up,
 * the one-reply shortcut and the CA file.
 */
#include "TestHttpsServer.h"

#include <QFile>
#include <QTemporaryDir>

QByteArray TestHttpsServer::Request::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

int TestHttpsServer::Request::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

void TestHttpsServer::setReply(const Reply& reply)
{
    setRules({}, reply);
}

QString TestHttpsServer::caFile()
{
    if (m_caFile.isEmpty()) {
        m_caDir = std::make_unique<QTemporaryDir>();
        const QString path = m_caDir->filePath(QStringLiteral("ca.pem"));
        QFile f(path);
        // The path is kept only after a full write, so a failed attempt returns empty and the next
        // call tries again.
        if (f.open(QIODevice::WriteOnly) && f.write(m_pki.caPem) == m_pki.caPem.size())
            m_caFile = path;
    }
    return m_caFile;
}
