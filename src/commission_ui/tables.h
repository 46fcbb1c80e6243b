#pragma once

class QString;
class QTableView;
class QTableWidgetItem;

namespace qm560 {

// The commissioning window's tables: every row one line of the table's font high, whatever the
// style would make of it, and a cell whose column cuts its text shows the whole text as its
// tooltip.
void useOneLineRows(QTableView &table);

// The height of such a row: the font's line and a small margin.
int oneLineRowHeight(const QTableView &table);

// A cell that tells a refusal or an outcome: its text, and the same text as its tooltip.
void setWholeText(QTableWidgetItem &item, const QString &text);

} // namespace qm560
