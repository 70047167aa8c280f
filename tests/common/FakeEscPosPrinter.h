#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

// Reads an ESC/POS byte stream as a printer would: ESC @, DLE EOT n, GS v 0 raster bands, line
// and ESC d / ESC J feeds, GS V cuts. The rows of the bands since the last cut make one copy's
// image, white with black dots. Bytes may arrive in any pieces.
class EscPosStreamDecoder
{
public:
    // Feeds the next bytes; returns the status queries (their n) that these bytes completed.
    QList<int> Feed(const QByteArray& bytes);

    int Inits = 0;
    int Feeds = 0;
    int Cuts = 0;
    int StatusQueries = 0;
    qint64 RasterBytes = 0; // GS v 0 payload
    QList<int> BandRows; // the height of every band, in order
    QList<QImage> Copies; // one per cut
    QStringList Problems; // bytes that are no command we know

private:
    QByteArray m_pending;
    QList<QByteArray> m_rows;
    int m_width = 0;
};

// A receipt printer for the tests, speaking the printer's side of ESC/POS on a loopback port and
// on a pseudo-terminal (standing in for a serial line or a device file). It decodes what it gets
// with EscPosStreamDecoder, answers DLE EOT as told, and can stall or drop the link mid-job. Runs
// its own thread; every accessor is safe from the test's thread.
class FakeEscPosPrinter
{
public:
    // PaperNearEnd prints, but its roll sensor's answer has bits 2 and 3 set, which read as off
    // line where they are taken for the answer to DLE EOT 1.
    enum class Status { Ready, PaperOut, CoverOpen, Silent, PaperNearEnd };

    FakeEscPosPrinter();
    ~FakeEscPosPrinter();
    FakeEscPosPrinter(const FakeEscPosPrinter&) = delete;
    FakeEscPosPrinter& operator=(const FakeEscPosPrinter&) = delete;

    // Listens on 127.0.0.1 at a free port; returns the port, 0 when it cannot. Call after
    // SetDropAfter or SetStallAfter: such a printer gets a small receive buffer.
    quint16 ListenTcp();
    // Opens a pseudo-terminal, left in the cooked mode it opens in; returns the path of its
    // terminal side ("/dev/pts/N"), empty when it cannot.
    QString OpenPty();

    // The pseudo-terminal's line settings as the last program that set them left them (the
    // terminal side stays open between jobs, so they last): its speed in baud (0 for a speed not
    // listed) and whether it is raw, passing every byte untouched both ways (no output processing,
    // echo, line editing, input translation or flow control; 8 bits, no parity).
    struct LineSettings
    {
        bool Valid = false; // false when no terminal is open
        int Baud = 0;
        bool Raw = false;
    };
    LineSettings PtySettings() const;

    void SetStatus(Status status);
    // After this many bytes of a connection, close it (0: never).
    void SetDropAfter(qint64 bytes);
    // After this many bytes of a connection, stop reading for ms milliseconds (0 ms: never).
    void SetStallAfter(qint64 bytes, int ms);
    // The answer to the n-th status query of a connection (of the terminal since it opened)
    // comes delays[n] ms after the query, later ones at once. Answers keep their order, as a
    // printer's do: a late one holds back those after it.
    void SetAnswerDelays(const QList<int>& delays);
    // After this many bytes, read and answer nothing more, and take no new connection, for good
    // (0: never). The link keeps its ordinary buffers, so a short job still fits into them.
    void SetMuteAfter(qint64 bytes);

    // What has been decoded since the start or the last Reset.
    EscPosStreamDecoder Decoded() const;
    qint64 Received() const;
    void Reset();

private:
    void Run();
    void Serve(int fd, bool isPty);

    mutable QMutex m_mutex;
    EscPosStreamDecoder m_decoder;
    qint64 m_received = 0;
    Status m_status = Status::Ready;
    qint64 m_dropAfter = 0;
    qint64 m_stallAfter = 0;
    int m_stallMs = 0;
    qint64 m_muteAfter = 0;
    QList<int> m_answerDelays;

    int m_listenFd = -1;
    int m_ptyMaster = -1;
    int m_ptySlave = -1; // held open so that the terminal stays up between jobs
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};
