// The main window's layout: the title bar, the right-hand column with the greeting, the mode
// buttons and the keypad, and the five left-hand panels.
#include "Artwork.h"
#include "ListPanel.h"
#include "MainForm2.h"
#include "PaymentPanel.h"
#include "RefundPanel.h"
#include "ScanNotice.h"
#include "SettingsPanel.h"
#include "StatsPanel.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int WindowWidth = 651;
constexpr int WindowHeight = 446;
constexpr int TitleHeight = 26;
constexpr int ColumnWidth = 221;
constexpr int PanelWidth = 430;
constexpr int ModeRowHeight = 64;
constexpr int StatusHeight = 18; // the status line under the lower mode buttons

} // namespace

void TMainForm::BuildLayout()
{
    setFixedSize(WindowWidth, WindowHeight);

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    // Title bar.
    Panel10 = new QFrame(this);
    named(Panel10, "Panel10");
    Panel10->setGeometry(0, 0, WindowWidth, TitleHeight);
    Panel10->setAutoFillBackground(true);
    Panel10->setStyleSheet(QStringLiteral("QFrame#Panel10 { background: #c0c0c0; }"));
    Panel10->installEventFilter(this);

    Image8 = new QLabel(Panel10);
    named(Image8, "Image8");
    Image8->setGeometry(1, 1, 25, 24);
    Image8->setPixmap(Artwork::AppIcon(22));
    Image8->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label7 = new QLabel(Panel10);
    named(Label7, "Label7");
    Label7->setGeometry(30, 3, 300, 20);
    Label7->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    Label7->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label5 = new QLabel(QStringLiteral("__"), Panel10);
    named(Label5, "Label5");
    Label5->setGeometry(612, 0, 18, 22);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->installEventFilter(this);

    Label6 = new QLabel(QStringLiteral("X"), Panel10);
    named(Label6, "Label6");
    Label6->setGeometry(633, 4, 16, 18);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->installEventFilter(this);

    // Right-hand column.
    Panel1 = new QFrame(this);
    named(Panel1, "Panel1");
    Panel1->setGeometry(WindowWidth - ColumnWidth, TitleHeight, ColumnWidth, WindowHeight - TitleHeight);

    Panel2 = new QLabel(QStringLiteral("您好"), Panel1);
    named(Panel2, "Panel2");
    Panel2->setGeometry(0, 0, ColumnWidth, 58);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setAutoFillBackground(true);
    Panel2->setStyleSheet(QStringLiteral("background: white; font-size: 16px;"));

    Panel3 = new QFrame(Panel1);
    named(Panel3, "Panel3");
    Panel3->setGeometry(0, 58, ColumnWidth, 36);
    CnAALabel2 = new QLabel(QStringLiteral("欢迎使用扫码系统"), Panel3);
    named(CnAALabel2, "CnAALabel2");
    CnAALabel2->setGeometry(0, 0, ColumnWidth, 36);
    CnAALabel2->setAlignment(Qt::AlignCenter);
    m_scanNotice = new ScanNotice(CnAALabel2);

    auto modeButton = [this](QWidget* parent, const char* name, const QString& caption, int tag, int x, int w) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty(TagProperty, tag);
        b->setGeometry(x, 0, w, 64);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { CmdProcess(b); });
        return b;
    };
    Panel4 = new QFrame(Panel1);
    named(Panel4, "Panel4");
    Panel4->setGeometry(0, 94, ColumnWidth, 64);
    CnButton1 = modeButton(Panel4, "CnButton1", QStringLiteral("收银（F1）"), 1, 0, 110);
    CnButton2 = modeButton(Panel4, "CnButton2", QStringLiteral("流水（F2）"), 2, 111, 110);

    Panel6 = new QFrame(Panel1);
    named(Panel6, "Panel6");
    Panel6->setGeometry(1, 158, 219, 196);
    Panel6->setAutoFillBackground(true);
    Panel6->setStyleSheet(QStringLiteral("QFrame#Panel6 { background: white; }"));

    auto key = [this](const char* name, const QString& caption, int x, int y, int w, int h) {
        auto* b = new QToolButton(Panel6);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setGeometry(x, y, w, h);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        return b;
    };
    const char* const digitNames[] = {nullptr,        "SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4",
                                      "SpeedButton5", "SpeedButton6", "SpeedButton7", "SpeedButton8", "SpeedButton9"};
    for (int d = 1; d <= 9; ++d) {
        const int row = (d - 1) / 3;
        const int col = (d - 1) % 3;
        QToolButton* b = key(digitNames[d], QString::number(d), col * 55, row * 50, 55, 50);
        b->setProperty(TagProperty, d);
        SpeedButton[d] = b;
    }
    SpeedButton[10] = key("SpeedButton10", QStringLiteral("0"), 0, 150, 110, 46);
    SpeedButton[11] = key("SpeedButton11", QStringLiteral("."), 110, 150, 55, 46);
    SpeedButton[12] = key("SpeedButton12", QString(), 165, 0, 54, 50);
    SpeedButton[12]->setIcon(QIcon(Artwork::BackKey()));
    SpeedButton[12]->setIconSize(QSize(32, 24));
    SpeedButton[13] = key("SpeedButton13", QString(), 165, 50, 54, 50);
    SpeedButton[13]->setIcon(QIcon(Artwork::ClearKey()));
    CnSpeedButton1 = key("CnSpeedButton1", QString(), 165, 100, 54, 96);
    CnSpeedButton1->setIconSize(QSize(40, 40));
    for (int d = 1; d <= 10; ++d) {
        QToolButton* b = SpeedButton[d];
        connect(b, &QToolButton::clicked, this, [this, b] {
            if (ModePanel* p = CurrentPanel())
                p->KeypadDigit(b->text().left(1));
        });
    }
    connect(SpeedButton[11], &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadPoint();
    });
    connect(SpeedButton[12], &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadBack();
    });
    connect(SpeedButton[13], &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadClear();
    });
    connect(CnSpeedButton1, &QToolButton::clicked, this, [this] {
        if (ModePanel* p = CurrentPanel())
            p->KeypadConfirm();
    });

    // The lower mode buttons give the status line its room at the foot of the column.
    const int lowerRowHeight = ModeRowHeight - StatusHeight;
    Panel5 = new QFrame(Panel1);
    named(Panel5, "Panel5");
    Panel5->setGeometry(0, WindowHeight - TitleHeight - ModeRowHeight, ColumnWidth, lowerRowHeight);
    CnButton5 = modeButton(Panel5, "CnButton5", QStringLiteral("统计（F3）"), 3, 0, 73);
    CnButton4 = modeButton(Panel5, "CnButton4", QStringLiteral("退款（F4）"), 4, 74, 73);
    CnButton3 = modeButton(Panel5, "CnButton3", QStringLiteral("设置（F5）"), 5, 148, 73);
    for (QPushButton* b : {CnButton5, CnButton4, CnButton3})
        b->setFixedHeight(lowerRowHeight);

    StatusLine = new QLabel(Panel1);
    named(StatusLine, "StatusLine");
    StatusLine->setGeometry(0, WindowHeight - TitleHeight - StatusHeight, ColumnWidth, StatusHeight);
    StatusLine->setAlignment(Qt::AlignCenter);
    StatusLine->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));

    // Left-hand panels. Modes 2 to 5 get their own panel classes with their features.
    const QRect area(0, TitleHeight, PanelWidth, WindowHeight - TitleHeight);
    PT1 = new PaymentPanel(this, this);
    PT2 = new ListPanel(this, this);
    PT3 = new StatsPanel(this, this);
    PT4 = new RefundPanel(this, this);
    PT5 = new SettingsPanel(this, this);
    for (ModePanel* p : {PT1, PT2, PT3, PT4, PT5}) {
        p->setGeometry(area);
        p->setVisible(p == PT1);
    }
    HighlightModeButton();
    ColourKeypad(QColor(0xc0, 0xc0, 0xc0));
}
