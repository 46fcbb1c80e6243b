#pragma once

// The operator's messages as the tests expect to read them, written out here once rather than
// taken from the tool's own constants.

#include <QString>

namespace expected {

inline const QString kPortClosed = QString::fromUtf8("打开串口出错，请确定串口是否已被占用");
inline const QString kPortBusy = QString::fromUtf8("串口已打开或被占用！");
inline const QString kPortBusyCaption = QString::fromUtf8("出错提示");
inline const QString kSelectPort = QString::fromUtf8("请选择端口");
inline const QString kTimerFormat =
    QString::fromUtf8("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
inline const QString kStationFormat = QString::fromUtf8("你输入的设备地址格式有误!");

} // namespace expected
