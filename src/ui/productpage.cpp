/*
 * Builds the product page's web address from the host fixed at build time, and has the dialogs
 * open it.
 */
#include "ui/productpage.h"

#include <QUrl>

#include "ui/dialogs.h"

namespace qm560 {

QString productPageAddress()
{
    // QM560_PRODUCT_HOST must be defined as a string literal at build time for QStringLiteral to
    // accept it.
    return QStringLiteral("http://%1/products/instrument/controller/2016/0705/QM560.html")
        .arg(QStringLiteral(QM560_PRODUCT_HOST));
}

void OpenProductPage(Dialogs &dialogs) { dialogs.openUrl(QUrl(productPageAddress())); }

} // namespace qm560
