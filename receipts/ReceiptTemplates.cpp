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

// The shop's name, in the width left beside the copy's caption (1 mm apart): a long name is set
// smaller, and wraps when even that is too wide, so it never runs into the caption.
void AddTitle(TReceiptTemplate& t, const QString& copyCaption, double captionLeft)
{
    TReceiptBox title = Box(0, 0, captionLeft - 1, QStringLiteral("[title]"), TBoxFont::Title);
    title.Height = 5.5;
    title.Shrinks = true;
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
    // The remark names an instalment sale's periods and fee; it is empty for other sales.
    TReceiptBox remark = Box(78, 10, 38, QStringLiteral("[remark]"));
    remark.Grows = true;
    remark.Height = 8;
    t.Boxes << Box(78, 0, 10, QStringLiteral("备注：")) << remark;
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
    // The period the figures cover, beside the time they were printed ("今日 2026-11-30", or
    // "2026-11-01 至 2026-11-30", which wraps after 至 in the column).
    AddRow(t, 36.5, QStringLiteral("统计日期："), QStringLiteral("[period]"), TBoxFont::Body, 4.5);
    AddDash(t, 41);
    // Three columns: the channel, its count right-aligned in 13..27 mm, its sum right-aligned in
    // 28..48 mm, room for 99999999.99 with a space before it. The captions stand over them.
    constexpr double CountLeft = 13, CountWidth = 14, SumLeft = 28, SumWidth = 20;
    t.Boxes << Box(44.5, 0, 13, QStringLiteral("支付渠道"))
            << Box(44.5, CountLeft, CountWidth, QStringLiteral("消费笔数"), TBoxFont::Body, TBoxAlign::Right)
            << Box(44.5, SumLeft, SumWidth, QStringLiteral("消费金额"), TBoxFont::Body, TBoxAlign::Right);
    // 花呗分期 has its own row so that each row agrees with what that channel settles.
    const struct
    {
        double top;
        const char16_t* caption;
        const char16_t* num;
        const char16_t* amt;
    } rows[] = {
        {50, u"支 付 宝", u"[anum]", u"[aamt]"},
        {55.5, u"微信支付", u"[wnum]", u"[wamt]"},
        {61, u"花呗分期", u"[hnum]", u"[hamt]"},
    };
    for (const auto& r : rows) {
        t.Boxes << Box(r.top, 0, 13, QString::fromUtf16(r.caption))
                << Box(r.top, CountLeft, CountWidth, QString::fromUtf16(r.num), TBoxFont::Body, TBoxAlign::Right)
                << Box(r.top, SumLeft, SumWidth, QString::fromUtf16(r.amt), TBoxFont::Body, TBoxAlign::Right);
    }
    AddDash(t, 66);
    t.Boxes << Box(69, 0, 17, QStringLiteral("笔数总计："))
            << Box(69, 17, 31, QStringLiteral("[tnum]"), TBoxFont::Body, TBoxAlign::Right)
            << Box(75, 0, 17, QStringLiteral("金额总计："))
            << Box(75, 17, 31, QStringLiteral("[tamt]"), TBoxFont::Body, TBoxAlign::Right);
    return t;
}
