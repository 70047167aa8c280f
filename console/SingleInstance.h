#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One terminal at a time for one config.ini: two windows sharing one settings file and one order
// journal would each take payments the other does not know of. The first terminal holds a lock
// file beside config.ini and listens on a local socket of the user's own; a later start finds the
// lock held, asks the running terminal to come forward through the socket and ends.
//
// A lock left by a terminal that was killed names a process that no longer runs and is taken
// over at once; a lock of a running terminal never goes stale by age.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // configPath: the config.ini in use (an absolute path).
    explicit SingleInstance(const QString& configPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the terminal of that config.ini (or the folder cannot hold a
    // lock at all, which must not stop the till): it listens for later starts. False when
    // another terminal holds it; that one has been asked to come forward.
    bool Acquire();

    // The lock file beside config.ini, and the local socket of the running terminal.
    static QString LockFilePath(const QString& configPath);
    static QString ServerName(const QString& configPath);

    // What a second start says.
    static const QString RunningText;

signals:
    // A later start asked this terminal to bring its window forward.
    void ActivationRequested();

private:
    void Listen();

    QString m_configPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
