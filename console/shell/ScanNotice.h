#pragma once

#include <QLabel>

class QTimer;

// The shell's line for "已忽略扫码": it stands exactly where the column's welcome line stands,
// which it hides while it shows, so it is seen in every mode and over every embedded window
// without covering any control. It is a label of its own: whatever else the shell writes on
// its lines keeps its place.
class ScanNotice : public QLabel
{
    Q_OBJECT
public:
    // Takes the place of `stand`, a label of the shell that carries no news.
    explicit ScanNotice(QLabel* stand);

    // Shows `text` for `ms` milliseconds; a second call restarts the time.
    void Show(const QString& text, int ms = 2000);

private:
    void End();

    QLabel* m_stand;
    QTimer* m_timer;
};
