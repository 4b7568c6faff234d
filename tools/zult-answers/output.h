// The day's report as the organiser reads it (Russian text) and as a
// program reads it (JSON).
#pragma once

#include "day.h"

#include <QJsonObject>
#include <QString>

namespace zultanswers {

// Text: every station, its participants and recordings; brief leaves out
// the recordings that are well and keeps the findings and the summary.
QString reportText(const Day& day, bool brief);
QString summaryLine(const Day& day);
QJsonObject reportJson(const Day& day);

// Text and seconds as the report writes them: "2:00,0", "−6,1 дБ".
QString formatLength(double seconds);
QString formatDb(double db);

} // namespace zultanswers
