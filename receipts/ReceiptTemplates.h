#pragma once

#include "ReceiptLayout.h"

// The five receipt templates, built in code. Their fields are answered by TPrtForm's value
// handlers: the sale templates by frxReport1GetValue, the refund templates by
// frxReport3GetValue, the settlement template by frxReport5GetValue.

TReceiptTemplate SaleReceiptTemplate(bool customerCopy); // "消费存根" / "持卡人存根"
TReceiptTemplate RefundReceiptTemplate(bool customerCopy); // "退款存根" / "持卡人存根"
TReceiptTemplate SettlementTemplate(); // "结算存根"
