#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// How long a later start waits for the running terminal's socket. Never long: the start ends
// either way.
constexpr int ConnectWaitMs = 2000;

const QByteArray ActivateLine = QByteArrayLiteral("activate\n");

} // namespace

const QString SingleInstance::RunningText = QStringLiteral("程序已在运行");
const QString SingleInstance::TakeOverText = QStringLiteral(
    "\n\n两台电脑同时使用一个配置目录会使交易记录错乱。\n请先确认那台电脑上的收银程序已关闭。\n是否接管？");

QString SingleInstance::OtherHostText(const QString& host, const QDateTime& lockedAt)
{
    return QStringLiteral("配置目录被另一台电脑 %1 的收银程序占用（锁于 %2）")
        .arg(host, lockedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

SingleInstance::SingleInstance(const QString& configPath, QObject* parent)
    : QObject(parent)
    , m_configPath(QFileInfo(configPath).absoluteFilePath())
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The lock file goes with the QLockFile.
}

QString SingleInstance::LockFilePath(const QString& configPath)
{
    return QFileInfo(configPath).absoluteDir().filePath(QStringLiteral("scanpay.lock"));
}

QString SingleInstance::ServerName(const QString& configPath)
{
    // Named after the user and the settings file, so two users, or two settings files of one
    // user, never meet; the name carries no path, which a socket address could not hold whole.
    const QByteArray key = QFileInfo(configPath).absoluteFilePath().toUtf8();
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    return QStringLiteral("scanpay-%1-%2").arg(UserPart(), hash);
}

bool SingleInstance::Acquire(const TakeOverQuestion& askTakeOver)
{
    m_refusal.clear();
    m_refusalSeen = false;
    const QString lockPath = LockFilePath(m_configPath);
    m_lock = std::make_unique<QLockFile>(lockPath);
    // A running terminal holds its lock for as long as it runs: it never goes stale by age. A
    // lock of this computer whose process is gone is taken over by QLockFile at once.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        Listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock (read-only, no permission): the till still starts.
        m_lock.reset();
        return true;
    }
    qint64 pid = 0;
    QString host, app;
    if (m_lock->getLockInfo(&pid, &host, &app) && !host.isEmpty() && !IsThisComputer(host)) {
        // Whether that terminal still runs cannot be seen from here, nor can it be asked forward.
        const QString whose = OtherHostText(host, QFileInfo(lockPath).lastModified());
        m_refusal = whose;
        if (!askTakeOver)
            return Refused();
        m_refusalSeen = true;
        if (!askTakeOver(whose + TakeOverText))
            return Refused();
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
            Listen();
            m_refusal.clear();
            m_refusalSeen = false;
            return true;
        }
        m_refusal = QStringLiteral("无法接管配置目录：") + QDir::toNativeSeparators(lockPath);
        m_refusalSeen = false;
        return Refused();
    }
    m_refusal = RunningText;
    QLocalSocket socket;
    socket.connectToServer(ServerName(m_configPath));
    if (socket.waitForConnected(ConnectWaitMs)) {
        socket.write(ActivateLine);
        socket.waitForBytesWritten(ConnectWaitMs);
        socket.disconnectFromServer();
    }
    return Refused();
}

bool SingleInstance::Refused()
{
    m_lock.reset();
    return false;
}

void SingleInstance::Listen()
{
    const QString name = ServerName(m_configPath);
    // A socket left by a terminal that was killed would refuse the name; the lock says it is ours.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        return; // later starts then end without bringing this window forward; the lock still holds
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            peer->disconnectFromServer();
            emit ActivationRequested();
        }
    });
}
