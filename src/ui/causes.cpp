#include "ui/causes.h"

#include "ui/texts.h"

#include <QFileInfo>

namespace yomibako::ui {

QString Cause(const platform::FileFailure& failure)
{
    using Kind = platform::FileFailure::Kind;
    const QString name = QFileInfo(failure.path).fileName();
    switch (failure.kind) {
    case Kind::None:
        return {};
    case Kind::Missing:
        return texts::CauseMissing(name);
    case Kind::NotRegular:
        return texts::CauseNotRegular(name);
    case Kind::ReadOnly:
        return texts::CauseReadOnly(name);
    case Kind::NoPermission:
        return failure.writing ? texts::CauseNoWritePermission(name)
                               : texts::CauseNoReadPermission(name);
    case Kind::ReadOnlyFileSystem:
        return texts::CauseReadOnlyDrive();
    case Kind::NoSpace:
        return texts::CauseNoSpace();
    case Kind::IoError:
        return texts::CauseIoError();
    case Kind::TooLarge:
        return texts::CauseTooLarge(name);
    case Kind::Busy:
        return name.endsWith(QStringLiteral(".INI"), Qt::CaseInsensitive)
                   ? texts::CauseSettingsLockHeld(name)
                   : texts::CauseFileInUse(name);
    case Kind::NoLocks:
        return texts::CauseNoLocks(name);
    case Kind::Unstorable:
        return texts::CauseUnstorable(name);
    case Kind::Unsynced:
        return texts::CauseUnsynced();
    case Kind::Other:
        break;
    }
    return failure.systemText();
}

QString Cause(const platform::StartError& error)
{
    switch (error.reason()) {
    case platform::StartError::Reason::NotSet:
        return texts::CausePlayerNotSet();
    case platform::StartError::Reason::Missing:
        return texts::CauseProgramMissing(error.program());
    case platform::StartError::Reason::CannotRun:
        break;
    }
    return texts::CauseProgramCannotRun(error.program());
}

} // namespace yomibako::ui
