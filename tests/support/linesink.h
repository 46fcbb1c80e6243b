#pragma once

// Where a test's exchange reports its traffic: the log lines without their time of day,
// "发送 01 03 ...", "接收 ...  正常", "无应答".

#include <QString>
#include <QStringList>

#include "master/master.h"

class LineSink : public qm560::TrafficSink {
public:
    void record(qm560::TimeStamp time, const qm560::TrafficEvent &event) override
    {
        lines << QString::fromStdString(qm560::trafficLineText(time, event)).mid(13);
    }
    QStringList lines;
};
