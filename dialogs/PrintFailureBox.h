#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The one box of a window that lists the receipts that did not print, one line each with its own
// 重打印 (its label shows the receipt, then on a line of its own why; its tooltip the whole text). A failure that comes
// while the box is open is added to it, so boxes never pile up over the window. 重打印 puts that receipt into the queue
// again and takes its line away; 确定 closes the box. It does not wait and does not take the focus, and it stands over
// the window's working area clear of what the window may show (MsgBox's placer for Kind::PrintFailure), growing into
// the room there and scrolling beyond it. It holds the last KeptFailedJobs lines.
class TPrintFailureBox : public QDialog
{
    Q_OBJECT

public:
    TPrintFailureBox(QWidget* owner, const QString& title);

    // The open box of owner, or null.
    static TPrintFailureBox* Of(const QWidget* owner);

    void Add(const QString& text, std::function<void()> reprint);
    int Count() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Remove(QWidget* line);
    void Place();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_lines = nullptr;
    QVBoxLayout* m_linesLayout = nullptr;
    QPushButton* m_ok = nullptr;
};
