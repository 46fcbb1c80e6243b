// What an installation and the Debian package hold: the programs, which run from there; the
// menu entry, the metainfo and the manual pages, each checked by its own validator; the icon,
// which is the window's.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "qm560_version.h"
#include "ui/windowicon.h"

namespace {

// Both values are set at compile time. The build folder is what the install and the packaging
// read.
const QString kBuild = QStringLiteral(QM560_BUILD_DIR);
const QString kAppId = QStringLiteral(QM560_APP_ID);

// exitCode stays -1 when the program did not end normally or did not start, so every exitCode == 0
// check fails then. describe() is the failure message: the exit code, then stdout and stderr run
// together.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QString describe() const { return QStringLiteral("exit %1\n%2%3").arg(exitCode).arg(out, err); }
};

// A program run to its end; what needs no display runs without one.
Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these variables removed, a child cannot reach any display. A passing row therefore
    // shows that the program or validator works headless.
    for (const char *display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(display));
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    // waitForFinished also returns false when the program never started, for example when it is
    // not found, so errorString covers that case too. After a timeout the child is killed and then
    // reaped.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        result.err = program + QStringLiteral(" did not finish: ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Every file an installation holds, under its prefix.
QStringList installedFiles()
{
    // The paths are relative to the prefix; the package holds the same paths under usr/. The menu
    // entry and the metainfo are named by the application id.
    QStringList files{
        "bin/qm560-tool",
        "bin/qm560-sim",
        "bin/qm560-cli",
        "share/bash-completion/completions/qm560-cli",
        "share/applications/" + kAppId + ".desktop",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/qm560-tool.svg",
        "share/man/man1/qm560-tool.1.gz",
        "share/man/man1/qm560-sim.1.gz",
        "share/man/man1/qm560-cli.1.gz",
    };
    // QM560_ICON_SIZES is a space-separated list. Each size N adds an NxN PNG; for 48 that is
    // share/icons/hicolor/48x48/apps/qm560-tool.png, which iconIsTheWindowsIcon also reads.
    for (const QString &size : QStringLiteral(QM560_ICON_SIZES).split(QLatin1Char(' ')))
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/qm560-tool.png").arg(size);
    return files;
}

} // namespace

// initTestCase installs, packages, inspects and unpacks once into m_work. The test functions then
// only read the members it fills.
class tst_Install : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void holdsEveryFile_data();
    void holdsEveryFile();
    void programsRun_data();
    void programsRun();
    void filesPassTheirValidators_data();
    void filesPassTheirValidators();
    void manPagesNameEveryOption_data();
    void manPagesNameEveryOption();
    void packageControlFields_data();
    void packageControlFields();
    void iconIsTheWindowsIcon();

private:
    QTemporaryDir m_work;
    QString m_prefix;                 // cmake --install --prefix
    QString m_unpacked;               // dpkg-deb -x of the package; its files under usr/
    QStringList m_listing;            // dpkg-deb -c: the package's paths, without the leading "./"
    QMap<QString, QString> m_control; // dpkg-deb -I: the control fields
};

// The order is fixed: install into the prefix, build the .deb from the build folder's CPack
// config, then read its control fields, its listing, and unpack it. If any step fails, QtTest runs
// none of the test functions.
void tst_Install::initTestCase()
{
    QVERIFY(m_work.isValid());
    // The prefix is inside the temporary folder, so nothing outside it is installed.
    m_prefix = m_work.filePath(QStringLiteral("prefix"));
    const Run install = run(QStringLiteral(QM560_CMAKE), {QStringLiteral("--install"), kBuild,
                                                          QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(install.exitCode == 0, qPrintable(install.describe()));

    const QString packages = m_work.filePath(QStringLiteral("packages"));
    const Run cpack =
        run(QStringLiteral(QM560_CPACK),
            {QStringLiteral("--config"), kBuild + QStringLiteral("/CPackConfig.cmake"),
             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packages});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.describe()));
    const QStringList debs =
        QDir(packages).entryList({QStringLiteral("qm560-tool_*.deb")}, QDir::Files);
    // Exactly one package may match, so the package that is checked is unambiguous.
    QCOMPARE(debs.size(), 1);
    const QString deb = QDir(packages).filePath(debs.constFirst());

    const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb});
    QVERIFY2(info.exitCode == 0, qPrintable(info.describe()));
    // " Field: value", continuation lines start with two blanks.
    static const QRegularExpression field(QStringLiteral("^ ([A-Za-z-]+): (.*)$"));
    // Only lines with a single leading blank before the field name match. Continuation lines,
    // which start with two blanks, and the header lines of dpkg-deb -I do not. Multi-line fields
    // such as Description therefore keep only their first line, and a repeated field keeps its
    // last value.
    for (const QString &line : info.out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = field.match(line);
        if (m.hasMatch())
            m_control.insert(m.captured(1), m.captured(2));
    }

    const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    QVERIFY2(contents.exitCode == 0, qPrintable(contents.describe()));
    // In the tar-style listing the path is the last space-separated part. Folders keep their
    // trailing "/", as in "usr/bin/".
    for (const QString &line : contents.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        m_listing
            << line.section(QLatin1Char(' '), -1).remove(0, 2); // "./usr/bin/x" -> "usr/bin/x"

    m_unpacked = m_work.filePath(QStringLiteral("unpacked"));
    // The data part is extracted, so the programs end up under m_unpacked/usr/bin.
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, m_unpacked});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.describe()));
}

void tst_Install::holdsEveryFile_data()
{
    QTest::addColumn<QString>("file");
    // There is one row per file, named by its path.
    for (const QString &file : installedFiles())
        QTest::newRow(qPrintable(file)) << file;
}

void tst_Install::holdsEveryFile()
{
    QFETCH(QString, file);
    QVERIFY2(QFileInfo::exists(m_prefix + QLatin1Char('/') + file), "not installed");
    QVERIFY2(m_listing.contains(QStringLiteral("usr/") + file), "not in the package");

    // The backreference requires both dimensions to be equal, as in "/48x48/apps/x.png" capturing
    // 48, so the scalable SVG is skipped. Such a PNG must be exactly that size and have an alpha
    // channel.
    static const QRegularExpression icon(QStringLiteral("/(\\d+)x\\1/apps/.*\\.png$"));
    if (const QRegularExpressionMatch m = icon.match(file); m.hasMatch()) {
        const QImage image(m_prefix + QLatin1Char('/') + file);
        const int size = m.captured(1).toInt();
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
    }
}

void tst_Install::programsRun_data()
{
    QTest::addColumn<QString>("program"); // under the prefix
    QTest::addColumn<bool>("fromPackage");
    // Six rows: each of the three programs, once as installed and once unpacked from the package.
    for (const bool fromPackage : {false, true}) {
        for (const char *name : {"qm560-tool", "qm560-sim", "qm560-cli"}) {
            const QString row = QStringLiteral("%1 --version, %2")
                                    .arg(QLatin1String(name),
                                         fromPackage ? QLatin1String("unpacked from the package")
                                                     : QLatin1String("installed"));
            QTest::newRow(qPrintable(row)) << QString::fromLatin1(name) << fromPackage;
        }
    }
}

void tst_Install::programsRun()
{
    QFETCH(QString, program);
    QFETCH(bool, fromPackage);
    // The unpacked copy runs from its own folder without any install into /usr.
    const QString path = (fromPackage ? m_unpacked + QStringLiteral("/usr") : m_prefix) +
                         QStringLiteral("/bin/") + program;
    const Run version = run(path, {QStringLiteral("--version")});
    QVERIFY2(version.exitCode == 0, qPrintable(version.describe()));
    // The expected line is the program's name, a blank, QM560_VERSION spliced in at compile time,
    // and a newline, with nothing else on either stream's stdout.
    QCOMPARE(version.out, program + QStringLiteral(" " QM560_VERSION "\n"));
}

void tst_Install::filesPassTheirValidators_data()
{
    QTest::addColumn<QString>("program");
    // Every argument that contains FILE has it replaced by the installed file's full path.
    QTest::addColumn<QStringList>("args"); // FILE: the installed file's path under the prefix
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("quiet"); // nothing said at all, not even a hint

    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{"FILE"}
                                   << "share/applications/" + kAppId + ".desktop" << true;
    // This validator may print hints and still pass, so only its exit code is checked.
    QTest::newRow("AppStream metainfo")
        << "appstreamcli" << QStringList{"validate", "--no-net", "FILE"}
        << "share/metainfo/" + kAppId + ".metainfo.xml" << false;
    // bash -n parses the completion script without running it.
    QTest::newRow("bash completion") << "bash" << QStringList{"-n", "FILE"}
                                     << "share/bash-completion/completions/qm560-cli" << true;
    // The page's path is passed as $0 rather than spliced into the command string, so its
    // characters need no quoting. The pipeline's status is groff's, so a zcat failure shows only
    // on stderr, and the quiet check requires stderr to be empty.
    for (const char *page : {"qm560-tool.1.gz", "qm560-sim.1.gz", "qm560-cli.1.gz"}) {
        // groff warns of every fault it sees (-ww) and prints nothing else (-z).
        QTest::newRow(page) << "sh"
                            << QStringList{"-c", "zcat \"$0\" | groff -man -ww -z -Tutf8", "FILE"}
                            << QStringLiteral("share/man/man1/") + QLatin1String(page) << true;
    }
}

void tst_Install::filesPassTheirValidators()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(bool, quiet);
    // The replacement works on substrings; the sh command text contains no FILE, so only the last
    // argument changes.
    args.replaceInStrings(QStringLiteral("FILE"), m_prefix + QLatin1Char('/') + file);
    const Run check = run(program, args);
    QVERIFY2(check.exitCode == 0, qPrintable(check.describe()));
    if (quiet)
        QVERIFY2(check.out.isEmpty() && check.err.isEmpty(), qPrintable(check.describe()));
}

void tst_Install::manPagesNameEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("qm560-tool") << "qm560-tool";
    QTest::newRow("qm560-sim") << "qm560-sim";
    QTest::newRow("qm560-cli") << "qm560-cli";
}

// The installed program's --help is compared with the roff source in the build folder, not with
// the installed .gz.
void tst_Install::manPagesNameEveryOption()
{
    QFETCH(QString, program);
    const Run help = run(m_prefix + QStringLiteral("/bin/") + program, {QStringLiteral("--help")});
    QVERIFY2(help.exitCode == 0, qPrintable(help.describe()));
    QFile page(kBuild + QStringLiteral("/data/man/") + program + QStringLiteral(".1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString roff = QString::fromUtf8(page.readAll());

    // The lookbehind skips matches preceded by a word character or a hyphen, so "a--b" and "---x"
    // yield nothing. "--exit-on-stdin-eof" matches whole.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    QStringList options;
    for (auto it = option.globalMatch(help.out); it.hasNext();)
        options << it.next().captured();
    options.removeDuplicates();
    // Requiring at least four distinct options guards against a --help that lists almost nothing,
    // which would pass the loop trivially.
    QVERIFY(options.size() >= 4);
    for (const QString &name : options) {
        QString spelled = name; // roff's minus signs: \-\-exit\-on\-stdin\-eof
        // In roff every hyphen is written \-, so "--help" is looked for as "\-\-help".
        spelled.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        QVERIFY2(roff.contains(spelled), qPrintable(name));
    }
}

void tst_Install::packageControlFields_data()
{
    QTest::addColumn<QString>("field");
    // The regex is searched anywhere in the value unless it is anchored. The Depends rows are
    // bounded by "(^|, )" and "(,|$)" so that a name only matches a whole entry.
    QTest::addColumn<QString>("has"); // a regular expression

    QTest::newRow("Package") << "Package"
                             << "^qm560-tool$";
    QTest::newRow("Version") << "Version"
                             << "^" QM560_VERSION "$";
    QTest::newRow("Architecture") << "Architecture"
                                  << "^[a-z0-9]+$";
    QTest::newRow("Section") << "Section"
                             << "^electronics$";
    QTest::newRow("Priority") << "Priority"
                              << "^optional$";
    QTest::newRow("Maintainer") << "Maintainer"
                                << "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$";
    QTest::newRow("Description")
        << "Description"
        << "^service tool for the QM560 temperature and humidity controller$";
    QTest::newRow("Depends: the CJK font") << "Depends"
                                           << "(^|, )fonts-wqy-microhei \\| fonts-noto-cjk(,|$)";
    // Only the start of the version bound is fixed; dpkg-shlibdeps chooses the version.
    QTest::newRow("Depends: Qt Widgets, found by dpkg-shlibdeps") << "Depends"
                                                                  << "(^|, )libqt6widgets6 \\(>= ";
    QTest::newRow("Depends: Qt Serial Port") << "Depends"
                                             << "(^|, )libqt6serialport6 \\(>= ";
    QTest::newRow("Depends: the platform plugins") << "Depends"
                                                   << "(^|, )qt6-qpa-plugins(,|$)";
    QTest::newRow("Depends: Qt's translations") << "Depends"
                                                << "(^|, )qt6-translations-l10n(,|$)";
}

void tst_Install::packageControlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, has);
    // A field missing from the control data fails with its name; a field's value is its first line
    // as parsed in initTestCase.
    QVERIFY2(m_control.contains(field), qPrintable(field));
    const QString value = m_control.value(field);
    QVERIFY2(QRegularExpression(has).match(value).hasMatch(), qPrintable(value));
}

// The installed PNG, rendered from the SVG, against the window's icon as the code draws it.
void tst_Install::iconIsTheWindowsIcon()
{
    constexpr int kSize = 48;
    // Both images are converted to ARGB32, so pixel() returns plain non-premultiplied values that
    // can be compared channel by channel.
    const QImage drawn = qm560::makeWindowIcon()
                             .pixmap(kSize, kSize)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    const QImage installed =
        QImage(m_prefix + QStringLiteral("/share/icons/hicolor/48x48/apps/qm560-tool.png"))
            .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn.size(), QSize(kSize, kSize));
    // If 48 is not among the installed sizes, the image is null and this comparison fails.
    QCOMPARE(installed.size(), drawn.size());
    // The two renderers smooth edges a little differently: count only the pixels that differ
    // by more than a quarter of the range in some channel.
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = installed.pixel(x, y);
            const int worst =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            // 64 is a quarter of the 0–255 range of a channel.
            if (worst > 64)
                ++differing;
        }
    }
    // The limit is 48·48/50 = 2304/50 = 46 in integer division, so at most 45 pixels, about 2%,
    // may differ; the count becomes the failure message.
    QVERIFY2(differing < kSize * kSize / 50, qPrintable(QString::number(differing)));
}

// A GUI application object is created, which drawing the icon's pixmap needs.
QTEST_MAIN(tst_Install)
#include "tst_install.moc"
