#pragma once

// A program run to its end as a child process: its exit status and what it wrote. qm560-cli
// (QM560_CLI_PATH) in the language a test asks for, with the journal and the remembered fields
// in a folder the test names.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CliRun {
    int status = -1; // -1: it did not end of its own accord
    QString out;
    QString err;
    QByteArray bytes; // standard output as it came
};

// The system's environment with the language for messages set to language alone (nothing:
// none set at all), and XDG_STATE_HOME set to state when one is given.
inline QProcessEnvironment cliEnvironment(const QString &language = QStringLiteral("en"),
                                          const QString &state = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(v));
    if (!language.isEmpty())
        env.insert(QStringLiteral("LANGUAGE"), language);
    if (!state.isEmpty())
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    return env;
}

// Runs the program to its end (two minutes at the most: then the test ends).
inline CliRun runProgram(const QString &program, const QStringList &args,
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                         const QString &workingDirectory = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    if (!process.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(program));
    CliRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.bytes = process.readAllStandardOutput();
    run.out = QString::fromUtf8(run.bytes);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

#ifdef QM560_CLI_PATH
inline CliRun runCli(const QStringList &args, const QProcessEnvironment &env = cliEnvironment())
{
    return runProgram(QStringLiteral(QM560_CLI_PATH), args, env);
}
#endif
