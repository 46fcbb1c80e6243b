#pragma once

// Files a test writes for the tool to read, and reads back what the tool wrote.

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes the bytes into the file (the test ends when it cannot); the path.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// What the file holds as UTF-8 text; empty when it cannot be read.
inline QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
