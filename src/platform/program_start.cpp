#include "platform/program_start.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace yomibako::platform {

namespace {

// The folders the XDG base directory rules name: the user's own first, then the system's.
QStringList XdgFolders(const char* homeVariable, const QString& homeDefault,
                       const char* dirsVariable, const QString& dirsDefault)
{
    QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty())
        home = QDir::homePath() + homeDefault;
    QString dirs = qEnvironmentVariable(dirsVariable);
    if (dirs.isEmpty())
        dirs = dirsDefault;
    return QStringList{home} + dirs.split(u':', Qt::SkipEmptyParts);
}

QStringList DataFolders()
{
    return XdgFolders("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                      QStringLiteral("/usr/local/share:/usr/share"));
}

// The values of a key in a section of a desktop-style file (entries separated by ";").
QStringList ValuesIn(const QString& file, const QString& section, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inSection = line == u'[' + section + u']';
        } else if (inSection) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0 && line.left(equals).trimmed() == key)
                return line.mid(equals + 1).trimmed().split(u';', Qt::SkipEmptyParts);
        }
    }
    return {};
}

// The desktop entry file of an application id, "vendor-app.desktop" also found as
// "vendor/app.desktop".
QString DesktopEntryFile(const QString& id)
{
    for (const QString& folder : DataFolders()) {
        QString relative = id;
        for (;;) {
            const QString candidate = folder + QStringLiteral("/applications/") + relative;
            if (QFile::exists(candidate))
                return candidate;
            const qsizetype dash = relative.indexOf(u'-');
            if (dash < 0)
                break;
            relative[dash] = u'/';
        }
    }
    return {};
}

// The default application for the MIME type: mimeapps.list in the config and data folders,
// then the older defaults.list, then what applications say they handle.
QString DefaultApplicationFile(const QString& mimeType)
{
    QStringList lists;
    for (const QString& folder : XdgFolders("XDG_CONFIG_HOME", QStringLiteral("/.config"),
                                            "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    for (const QString& folder : DataFolders())
        lists.append(folder + QStringLiteral("/applications/mimeapps.list"));
    const auto firstThere = [&](const QStringList& files, const QString& section) {
        for (const QString& list : files)
            for (const QString& id : ValuesIn(list, section, mimeType))
                if (const QString file = DesktopEntryFile(id); !file.isEmpty())
                    return file;
        return QString();
    };
    QStringList older;
    QStringList caches;
    for (const QString& folder : DataFolders()) {
        older.append(folder + QStringLiteral("/applications/defaults.list"));
        caches.append(folder + QStringLiteral("/applications/mimeinfo.cache"));
    }
    for (const auto& [files, section] : {std::pair{lists, QStringLiteral("Default Applications")},
                                         std::pair{older, QStringLiteral("Default Applications")},
                                         std::pair{lists, QStringLiteral("Added Associations")},
                                         std::pair{caches, QStringLiteral("MIME Cache")}}) {
        if (const QString file = firstThere(files, section); !file.isEmpty())
            return file;
    }
    return {};
}

// The Exec line split into its arguments, as the desktop entry rules quote them.
QStringList SplitExec(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments.append(current);
    return arguments;
}

} // namespace

StartError::StartError(const QString& program)
    : std::runtime_error("cannot start: " + program.toStdString())
{
}

void StartProgram(const QString& program, const QString& argument)
{
    // The path is only ever a program: no shell sees it, so blanks, quotes or ";" in it are
    // just part of the path.
    if (program.isEmpty() || !QProcess::startDetached(program, {argument}))
        throw StartError(program);
}

QStringList DefaultTextEditorCommand(const QString& path)
{
    const QString entry = DefaultApplicationFile(QStringLiteral("text/plain"));
    if (entry.isEmpty())
        return {};
    const QStringList exec =
        ValuesIn(entry, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
    // Exec is one value; ";" inside it was split off above and belongs back.
    QStringList command;
    bool placed = false;
    for (QString argument : SplitExec(exec.join(u';'))) {
        if (argument == u"%f" || argument == u"%F" || argument == u"%u" || argument == u"%U") {
            command.append(path);
            placed = true;
            continue;
        }
        // The other field codes (%i, %c, %k, and the deprecated ones) carry nothing here.
        if (argument.size() == 2 && argument.startsWith(u'%') && argument != u"%%")
            continue;
        command.append(argument.replace(QStringLiteral("%%"), QStringLiteral("%")));
    }
    if (command.isEmpty())
        return {};
    if (!placed)
        command.append(path);
    return command;
}

bool ProcessIsRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

void StartEditor(const QString& path)
{
#ifdef Q_OS_WIN
    // Notepad as the PATH finds it (Windows' own folder comes first there), never a
    // notepad.exe that happens to lie in the program's or the current folder.
    StartProgram(QStandardPaths::findExecutable(QStringLiteral("notepad.exe")), path);
#else
    // xdg-open takes a template that starts with "<ASX" for a web page and looks for a
    // browser: the desktop's text editor is asked for instead, by its own desktop entry.
    QStringList command = DefaultTextEditorCommand(path);
    if (command.isEmpty()) {
        StartProgram(QStringLiteral("xdg-open"), path);
        return;
    }
    const QString program = command.takeFirst();
    if (!QProcess::startDetached(program, command))
        throw StartError(program);
#endif
}

} // namespace yomibako::platform
