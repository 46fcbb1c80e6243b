// The tool's application: Qt's own event loop for the tool, and the environment that the
// programs it starts (the browser of the product link) inherit as the user had it.
#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QTest>

#include <optional>

#include "app/application.h"

using namespace qm560;

class tst_Application : public QObject {
    Q_OBJECT
private slots:
    void childrenInheritTheUsersEnvironment_data();
    void childrenInheritTheUsersEnvironment();
};

void tst_Application::childrenInheritTheUsersEnvironment_data()
{
    QTest::addColumn<std::optional<QByteArray>>("usersSetting"); // none: not set
    QTest::addColumn<bool>("glibLoop");
    QTest::addColumn<QString>("childSees");

    QTest::newRow("not set: Qt's loop, the child sees none")
        << std::optional<QByteArray>() << false << "unset";
    QTest::newRow("QT_NO_GLIB=1 by the user: kept")
        << std::optional<QByteArray>("1") << false << "set:1";
    QTest::newRow("QT_NO_GLIB= (empty) by the user: GLib's loop, kept")
        << std::optional<QByteArray>("") << true << "set:";
}

void tst_Application::childrenInheritTheUsersEnvironment()
{
    QFETCH(std::optional<QByteArray>, usersSetting);
    QFETCH(bool, glibLoop);
    QFETCH(QString, childSees);

    if (usersSetting)
        qputenv("QT_NO_GLIB", *usersSetting);
    else
        qunsetenv("QT_NO_GLIB");

    static char name[] = "qm560-tool";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    const std::unique_ptr<QApplication> app = makeApplication(argc, argv);

    const QString dispatcher =
        QString::fromLatin1(QAbstractEventDispatcher::instance()->metaObject()->className());
    QVERIFY2(dispatcher.contains(QLatin1String("Glib")) == glibLoop, qPrintable(dispatcher));

    // A program started now, as the browser is: the process's environment, not a copy
    // made for it.
    QProcess child;
    child.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo \"${QT_NO_GLIB+set:}${QT_NO_GLIB-unset}\"")});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(), childSees);
    QCOMPARE(qEnvironmentVariableIsSet("QT_NO_GLIB"), usersSetting.has_value());
}

QTEST_APPLESS_MAIN(tst_Application)
#include "tst_application.moc"
