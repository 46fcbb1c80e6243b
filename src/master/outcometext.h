#pragma once

#include <QString>

#include "master/master.h"

namespace qm560 {

// How an exchange ended, in the operator's words, for every front end: the monitor's verdict
// where it has one ("正常", "无应答", "CRC错误", "异常码 2", "站号 3", "不完整 5/31"), otherwise
// the exchange's own ("应答无法识别", "功能码不符 6", "寄存器数不符", "回显与写入的不符",
// "串口已断开"); in the language installed.
QString outcomeText(const ExchangeResult &result);

} // namespace qm560
