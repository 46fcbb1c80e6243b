#pragma once

#include <QString>

namespace qm560 {

class Dialogs;

// The product page: http://<host>/products/instrument/controller/2016/0705/QM560.html, with
// the host set when the tool is built.
QString productPageAddress();

// Hands the product page to the default browser.
void OpenProductPage(Dialogs &dialogs);

} // namespace qm560
