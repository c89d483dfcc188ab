#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Files of the tests: reading and writing bytes, the fixtures, what a folder holds.
namespace testutil {

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A tenth of a second of silence as a WAV file: 8 kHz, mono, 16 bits.
inline QByteArray SilentWav()
{
    const quint32 samples = 800;
    const auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    return "RIFF" + le(36 + samples * 2, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(samples * 2, 4) +
           QByteArray(int(samples * 2), '\0');
}

inline QString DataPath(const QString& name)
{
    return QStringLiteral(YOMIBAKO_TEST_DATA "/") + name;
}

// The names in a folder: hidden and temporary files, links, devices and FIFOs included.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace testutil
