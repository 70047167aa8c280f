#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QDateTime;
class QLocalServer;
class QLockFile;

// One terminal at a time for one config.ini: two windows sharing one settings file and one order
// journal would each take payments the other does not know of. The first terminal holds a lock
// file beside config.ini and listens on a local socket of the user's own; a later start finds the
// lock held, asks the running terminal to come forward through the socket and ends.
//
// A lock left by a terminal that was killed names a process that no longer runs and is taken
// over at once; a lock of a running terminal never goes stale by age. A lock that names another
// computer (a config folder on a roaming or network home) cannot be told alive or dead from
// here: the cashier is told whose it is and may take it over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // configPath: the config.ini in use (an absolute path).
    explicit SingleInstance(const QString& configPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asked when the lock names another computer, with the question to show; true takes the lock
    // over.
    using TakeOverQuestion = std::function<bool(const QString& question)>;

    // True when this process is now the terminal of that config.ini (or the folder cannot hold a
    // lock at all, which must not stop the till): it listens for later starts. False when
    // another terminal holds it (one of this computer has been asked to come forward), with the
    // reason in Refusal().
    bool Acquire(const TakeOverQuestion& askTakeOver = {});
    // Why Acquire refused: RunningText, the other computer's lock (the cashier said no, or there
    // was no one to ask), or that taking it over failed.
    QString Refusal() const { return m_refusal; }
    // The cashier has seen the refusal already, in the take-over question.
    bool RefusalSeen() const { return m_refusalSeen; }

    // The lock file beside config.ini, and the local socket of the running terminal.
    static QString LockFilePath(const QString& configPath);
    static QString ServerName(const QString& configPath);

    // What a second start says.
    static const QString RunningText;
    // "配置目录被另一台电脑 <host> 的收银程序占用（锁于 <yyyy-MM-dd HH:mm:ss>）"
    static QString OtherHostText(const QString& host, const QDateTime& lockedAt);
    // Added to OtherHostText when the cashier is asked to take the lock over.
    static const QString TakeOverText;

signals:
    // A later start asked this terminal to bring its window forward.
    void ActivationRequested();

private:
    // Who runs the terminal, as the platform names its user, and whether a lock file's host is
    // this computer, as QLockFile names it there (SingleInstance<Platform>.cpp).
    static QString UserPart();
    static bool IsThisComputer(const QString& host);
    void Listen();
    bool Refused();

    QString m_configPath;
    QString m_refusal;
    bool m_refusalSeen = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
