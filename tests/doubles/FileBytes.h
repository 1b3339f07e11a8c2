#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace bw::test {

// A file's bytes, or "<absent>" when it cannot be read: a test compares what
// a save left behind byte for byte.
inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// Writes a fixture file whole; a short write fails the test.
inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace bw::test
