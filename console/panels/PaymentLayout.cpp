// The payment panel's controls and where they stand.
#include "Artwork.h"
#include "PaymentPanel.h"
#include "WidgetKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace {

QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

void PaymentPanel::BuildLayout()
{
    CnAALabel1 = MakeLabel(QStringLiteral("交易金额"), this, "CnAALabel1", 55, 14, 200, 26);
    CnAALabel1->setStyleSheet(QStringLiteral("font-size: 18px;"));

    Edit1 = new QLineEdit(ZeroAmount, this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(55, 42, 321, 60);
    Edit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = Edit1->font();
    big.setPixelSize(32);
    Edit1->setFont(big);
    Edit1->setContextMenuPolicy(Qt::NoContextMenu);
    Edit1->setAcceptDrops(false);
    Edit1->installEventFilter(this);
    WidgetKit::PlainAsciiInput(Edit1, true);
    // The amount changes only through the amount rules; a paste or undo is taken back.
    connect(Edit1, &QLineEdit::textEdited, this, [this] {
        Edit1->setText(AmountEntryText(m_entry));
        CaretToEnd();
    });
    CnEdit1 = MakeLabel(QStringLiteral("￥"), Edit1, "CnEdit1", 6, 12, 40, 36);
    CnEdit1->setFont(big);
    CnEdit1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(55, 106, 321, 30);
    Edit2->setReadOnly(true);
    Edit2->setFocusPolicy(Qt::NoFocus);
    Edit2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit2->setStyleSheet(QStringLiteral("color: #1565c0;"));
    CnEdit2 = MakeLabel(QStringLiteral("大写"), Edit2, "CnEdit2", 6, 5, 40, 20);
    CnEdit2->setAttribute(Qt::WA_TransparentForMouseEvents);

    CnAALabel3 = MakeLabel(PaymentPrompt::Amount, this, "CnAALabel3", 40, 138, 370, 22);
    CnAALabel3->setAlignment(Qt::AlignCenter);

    RBT = MakeLabel(QString(), this, "RBT", 66, 160, 340, 22);

    PS = new QFrame(this);
    PS->setObjectName(QStringLiteral("PS"));
    PS->setGeometry(52, 166, 325, 156);
    PS->setFocusPolicy(Qt::StrongFocus);
    PS->setFrameShape(QFrame::StyledPanel);
    Image9 = MakeLabel(QString(), PS, "Image9", 30, 10, 80, 80);
    Image9->setPixmap(Artwork::InstalmentChannel());
    Image11 = MakeLabel(QString(), PS, "Image11", 150, 10, 80, 80);
    Image11->setPixmap(Artwork::WalletChannel(QColor(0x00, 0x9f, 0xe8), QStringLiteral("支")));
    Image10 = MakeLabel(QString(), PS, "Image10", 235, 10, 80, 80);
    Image10->setPixmap(Artwork::WalletChannel(QColor(0x1a, 0xad, 0x19), QStringLiteral("微")));
    for (QLabel* image : {Image9, Image11, Image10}) {
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
    }
    MakeLabel(QStringLiteral("花呗分期"), PS, nullptr, 30, 95, 80, 20)->setAlignment(Qt::AlignCenter);
    MakeLabel(QStringLiteral("[1]"), PS, nullptr, 30, 118, 80, 20)->setAlignment(Qt::AlignCenter);
    MakeLabel(QStringLiteral("支付宝&微信"), PS, nullptr, 150, 95, 165, 20)->setAlignment(Qt::AlignCenter);
    MakeLabel(QStringLiteral("[2]"), PS, nullptr, 150, 118, 165, 20)->setAlignment(Qt::AlignCenter);
    PS->hide();

    const int tops[5] = {176, 202, 229, 256, 283};
    for (int i = 0; i < 5; ++i) {
        auto* rb = new QRadioButton(this);
        rb->setObjectName(QStringLiteral("RB%1").arg(i));
        rb->setProperty("Tag", i);
        rb->setGeometry(59, tops[i], 287, 24);
        rb->installEventFilter(this);
        rb->hide();
        connect(rb, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                RB0Click(i);
        });
        RB[i] = rb;
    }
    mcb = new QCheckBox(QStringLiteral("是否贴息"), this);
    mcb->setObjectName(QStringLiteral("mcb"));
    mcb->setGeometry(284, 305, 120, 24);
    mcb->setStyleSheet(QStringLiteral("color: #1565c0;"));
    mcb->hide();
    connect(mcb, &QCheckBox::clicked, this, &PaymentPanel::mcbClick);

    Edit4 = new QLineEdit(this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setGeometry(70, 338, 290, 32);
    Edit4->setFrame(false);
    Edit4->setStyleSheet(QStringLiteral("background: palette(button);"));
    Edit4->installEventFilter(this);
    WidgetKit::PlainAsciiInput(Edit4, false);

    CnAALabel4 = MakeLabel(QString(), this, "CnAALabel4", 40, 378, 370, 24);
    CnAALabel4->setAlignment(Qt::AlignCenter);

    // The two pictures of the confirm key, held by keys that are never shown.
    cnok = new QToolButton(this);
    cnok->setObjectName(QStringLiteral("cnok"));
    cnok->setIcon(QIcon(Artwork::ConfirmKey(false)));
    cnok->hide();
    cnok1 = new QToolButton(this);
    cnok1->setObjectName(QStringLiteral("cnok1"));
    cnok1->setIcon(QIcon(Artwork::ConfirmKey(true)));
    cnok1->hide();
}
