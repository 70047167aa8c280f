#include "ReceiptTemplates.h"

namespace {

const QString DashRowText = QString(39, QLatin1Char('-'));

TReceiptBox Box(double top, double left, double width, const QString& text, TBoxFont font = TBoxFont::Body,
                TBoxAlign align = TBoxAlign::Left)
{
    TReceiptBox b;
    b.Top = top;
    b.Left = left;
    b.Width = width;
    b.Text = text;
    b.Font = font;
    b.Align = align;
    return b;
}

void AddTitle(TReceiptTemplate& t, const QString& copyCaption, double captionLeft)
{
    TReceiptBox title = Box(0, 0, 46, QStringLiteral("[title]"), TBoxFont::Title);
    title.Height = 5.5;
    t.Boxes << title << Box(5, captionLeft, ReceiptPageWidthMm - captionLeft, copyCaption);
}

void AddDash(TReceiptTemplate& t, double top)
{
    TReceiptBox b = Box(top, 0, ReceiptPageWidthMm, DashRowText, TBoxFont::Dash);
    b.Height = 3.5;
    t.Boxes << b;
}

// A caption at the left edge (17 mm) and its value right-aligned from 18 to 48 mm.
void AddRow(TReceiptTemplate& t, double top, const QString& caption, const QString& value,
            TBoxFont font = TBoxFont::Body, double growHeight = 0)
{
    TReceiptBox v = Box(top, 18, 30, value, font, TBoxAlign::Right);
    if (growHeight > 0) {
        v.Height = growHeight;
        v.Grows = true;
    }
    t.Boxes << Box(top, 0, 17, caption, font) << v;
}

void AddLine(TReceiptTemplate& t, double top, const QString& text)
{
    t.Boxes << Box(top, 0, 46, text);
}

void AddReprint(TReceiptTemplate& t, double top)
{
    t.Boxes << Box(top, 5, 30, QStringLiteral("[reprint]"), TBoxFont::Body, TBoxAlign::Centre);
}

} // namespace

TReceiptTemplate SaleReceiptTemplate(bool customerCopy)
{
    TReceiptTemplate t;
    t.Name = customerCopy ? QStringLiteral("持卡人存根") : QStringLiteral("消费存根");
    AddTitle(t, t.Name, customerCopy ? 31 : 34);
    AddDash(t, 7);
    AddRow(t, 10.5, QStringLiteral("消费金额："), QStringLiteral("[amt]"), TBoxFont::Bold);
    AddDash(t, 14);
    AddRow(t, 17, QStringLiteral("[transtype]"), QStringLiteral("[amt1]"));
    AddDash(t, 20.5);
    AddRow(t, 23, QStringLiteral("交易时间："), QStringLiteral("[begintime]"));
    AddRow(t, 27.5, QStringLiteral("交易渠道："), QStringLiteral("[channel]"));
    AddRow(t, 32, QStringLiteral("交易类型："), QStringLiteral("[tradetype]"));
    AddRow(t, 36.5, QStringLiteral("商户名称："), QStringLiteral("[company]"), TBoxFont::Body, 8);
    AddRow(t, 44, QStringLiteral("商户编号："), QStringLiteral("[merid]"));
    AddRow(t, 48.5, QStringLiteral("设备编号："), QStringLiteral("[termid]"));
    AddRow(t, 53, QStringLiteral("操作员号："), QStringLiteral("[operid]"));
    AddRow(t, 57.5, QStringLiteral("订 单 号："), QStringLiteral("[outtransno]"), TBoxFont::Body, 6);
    TReceiptBarcode code;
    code.Field = QStringLiteral("barcode");
    code.Top = 65;
    code.Left = 3;
    code.Height = 12;
    t.Barcodes << code;
    AddLine(t, 78, QStringLiteral("备注："));
    if (!customerCopy)
        AddLine(t, 89, QStringLiteral("用户签名："));
    AddReprint(t, customerCopy ? 88.5 : 100.5);
    return t;
}

TReceiptTemplate RefundReceiptTemplate(bool customerCopy)
{
    TReceiptTemplate t;
    t.Name = customerCopy ? QStringLiteral("持卡人存根") : QStringLiteral("退款存根");
    AddTitle(t, t.Name, customerCopy ? 31 : 34);
    AddDash(t, 7);
    AddRow(t, 10.5, QStringLiteral("退款金额："), QStringLiteral("[amt]"), TBoxFont::Bold);
    AddDash(t, 14);
    AddRow(t, 16.5, QStringLiteral("交易时间："), QStringLiteral("[begintime]"));
    AddRow(t, 21, QStringLiteral("交易渠道："), QStringLiteral("[channel]"));
    AddRow(t, 25.5, QStringLiteral("交易类型："), QStringLiteral("[tradetype]"));
    AddRow(t, 30, QStringLiteral("商户名称："), QStringLiteral("[company]"), TBoxFont::Body, 6);
    AddRow(t, 37.5, QStringLiteral("商户编号："), QStringLiteral("[merid]"));
    AddRow(t, 42, QStringLiteral("设备编号："), QStringLiteral("[termid]"));
    AddRow(t, 46.5, QStringLiteral("操作员号："), QStringLiteral("[operid]"));
    AddRow(t, 51, QStringLiteral("订 单 号："), QStringLiteral("[outtransno]"), TBoxFont::Body, 5);
    AddDash(t, 57);
    AddRow(t, 60.5, QStringLiteral("原订单号："), QStringLiteral("[oldouttransno]"), TBoxFont::Body, 5);
    AddLine(t, 66, QStringLiteral("备注："));
    AddDash(t, 71);
    if (!customerCopy)
        AddLine(t, 78, QStringLiteral("用户签名："));
    AddReprint(t, customerCopy ? 83.5 : 87.5);
    return t;
}

TReceiptTemplate SettlementTemplate()
{
    TReceiptTemplate t;
    t.Name = QStringLiteral("结算存根");
    AddTitle(t, t.Name, 34);
    AddDash(t, 7);
    AddRow(t, 10.5, QStringLiteral("商户名称："), QStringLiteral("[company]"), TBoxFont::Body, 6);
    AddRow(t, 17, QStringLiteral("商户编号："), QStringLiteral("[merid]"));
    AddRow(t, 22, QStringLiteral("设备编号："), QStringLiteral("[termid]"));
    AddRow(t, 27, QStringLiteral("操作员号："), QStringLiteral("[operid]"));
    AddRow(t, 32, QStringLiteral("结算日期："), QStringLiteral("[begintime]"));
    AddDash(t, 36.5);
    t.Boxes << Box(40, 0, ReceiptPageWidthMm, QStringLiteral("支付渠道   消费笔数   消费金额"));
    // One row per channel: count right-aligned in 17..28 mm, amount in 30..47 mm. 花呗分期 has its
    // own row so that each row agrees with what that channel settles.
    const struct
    {
        double top;
        const char16_t* caption;
        const char16_t* num;
        const char16_t* amt;
    } rows[] = {
        {45.5, u"支 付 宝", u"[anum]", u"[aamt]"},
        {51, u"微信支付", u"[wnum]", u"[wamt]"},
        {56.5, u"花呗分期", u"[hnum]", u"[hamt]"},
    };
    for (const auto& r : rows) {
        t.Boxes << Box(r.top, 0, 17, QString::fromUtf16(r.caption))
                << Box(r.top, 17, 11, QString::fromUtf16(r.num), TBoxFont::Body, TBoxAlign::Right)
                << Box(r.top, 30, 17, QString::fromUtf16(r.amt), TBoxFont::Body, TBoxAlign::Right);
    }
    AddDash(t, 61.5);
    t.Boxes << Box(64.5, 0, 22, QStringLiteral("笔数总计："))
            << Box(64.5, 22, 25, QStringLiteral("[tnum]"), TBoxFont::Body, TBoxAlign::Right)
            << Box(70.5, 0, 22, QStringLiteral("金额总计："))
            << Box(70.5, 22, 25, QStringLiteral("[tamt]"), TBoxFont::Body, TBoxAlign::Right);
    return t;
}
