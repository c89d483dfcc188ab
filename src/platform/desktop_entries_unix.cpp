// The desktop's default application for a kind of file, found as the freedesktop.org rules
// (and xdg-mime) find it: mimeapps.list in the config and data folders, then the older
// defaults.list, then what installed applications say they handle; its desktop entry's Exec
// line gives the command.
#include "platform/desktop_entries_unix.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace yomibako::platform {

namespace {

// The folders the XDG base directory rules name: the user's own first, then the system's; a
// path that is not absolute is no folder of theirs. Not QStandardPaths: Qt 6.4 keeps the empty
// and relative entries of XDG_CONFIG_DIRS (an empty one names the root folder).
QStringList XdgFolders(const char* homeVariable, const QString& homeDefault,
                       const char* dirsVariable, const QString& dirsDefault)
{
    QString home = qEnvironmentVariable(homeVariable);
    if (!QDir::isAbsolutePath(home))
        home = QDir::homePath() + homeDefault;
    QString dirs = qEnvironmentVariable(dirsVariable);
    if (dirs.isEmpty())
        dirs = dirsDefault;
    QStringList folders{home};
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir) && !folders.contains(dir))
            folders.append(dir);
    return folders;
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
            QString candidate = folder + QStringLiteral("/applications/") + relative;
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

// The files that name default applications, in the order in which they count.
struct AssociationFiles
{
    QStringList mimeapps; // mimeapps.list: the user's and the system's config, then data folders
    QStringList defaults; // the older defaults.list of the data folders
    QStringList caches;   // mimeinfo.cache: what the installed applications say they handle
};

AssociationFiles FindAssociationFiles()
{
    AssociationFiles files;
    for (const QString& folder : XdgFolders("XDG_CONFIG_HOME", QStringLiteral("/.config"),
                                            "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        files.mimeapps.append(folder + QStringLiteral("/mimeapps.list"));
    for (const QString& folder : DataFolders()) {
        const QString applications = folder + QStringLiteral("/applications/");
        files.mimeapps.append(applications + QStringLiteral("mimeapps.list"));
        files.defaults.append(applications + QStringLiteral("defaults.list"));
        files.caches.append(applications + QStringLiteral("mimeinfo.cache"));
    }
    return files;
}

// The desktop entry of the first application that the files' section names for the MIME type
// and that is installed.
QString FirstInstalled(const QStringList& files, const QString& section, const QString& mimeType)
{
    for (const QString& list : files)
        for (const QString& id : ValuesIn(list, section, mimeType))
            if (QString entry = DesktopEntryFile(id); !entry.isEmpty())
                return entry;
    return {};
}

// The default application's desktop entry for the MIME type; empty when there is none.
QString DefaultApplicationFile(const QString& mimeType)
{
    const AssociationFiles files = FindAssociationFiles();
    const QString defaults = QStringLiteral("Default Applications");
    for (const auto& [lists, section] :
         {std::pair{&files.mimeapps, defaults}, std::pair{&files.defaults, defaults},
          std::pair{&files.mimeapps, QStringLiteral("Added Associations")},
          std::pair{&files.caches, QStringLiteral("MIME Cache")}}) {
        if (QString entry = FirstInstalled(*lists, section, mimeType); !entry.isEmpty())
            return entry;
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

} // namespace yomibako::platform
