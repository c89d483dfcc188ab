#pragma once

// What the program logs while a test looks: every warning of every category.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// Every warning that a log category writes while it lives, as "category: message".
class LogCapture
{
public:
    LogCapture()
    {
        s_lines = {};
        m_previous = qInstallMessageHandler(Handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    static const QStringList& lines() { return s_lines; }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg)
            s_lines.append(QString::fromLatin1(context.category) + QStringLiteral(": ") + message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
