/*
 * Turns a file failure or a program's start error into the sentence shown under a failure message.
 * Cause(FileFailure) switches on the failure's kind and names the file by its name in the folder.
 * The save-lock kinds go to SaveLockCause, and a save cut short adds its reason through
 * WhyCutShort. An unsynced save is retold once as its reason. Kinds with no text of their own fall
 * back to the system's text.
 */
#include "ui/causes.h"

#include "platform/save_lock.h"
#include "ui/texts.h"

#include <QFileInfo>

namespace yomibako::ui {

namespace {

using Kind = platform::FileFailure::Kind;

// Why a save cut short cannot be made whole again, in the words under the message.
QString WhyCutShort(Kind reason)
{
    // Both read-only kinds share one explanation. Any other reason, None included, gets the I/O
    // error wording.
    switch (reason) {
    case Kind::ReadOnly:
    case Kind::ReadOnlyFileSystem:
        return texts::WhyReadOnly();
    case Kind::NoPermission:
        return texts::WhyNoPermission();
    case Kind::NoLocks:
        return texts::WhyNoLocks();
    case Kind::ForeignFile:
        return texts::WhyOtherUsers();
    case Kind::NoSpace:
        return texts::WhyNoSpace();
    default:
        return texts::WhyIoError();
    }
}

// The save lock's failures name the lock and the file it guards.
QString SaveLockCause(const platform::FileFailure& failure)
{
    // For these kinds failure.path is the lock's path, and SaveLock::LockedFile gives the file it
    // guards, so the texts can name both.
    const QString lock = QFileInfo(failure.path).fileName();
    const QString name = QFileInfo(platform::SaveLock::LockedFile(failure.path)).fileName();
    switch (failure.kind) {
    case Kind::SaveLockHeld:
        return texts::CauseSettingsLockHeld(name, failure.owner);
    case Kind::SaveLockLeft:
        return texts::CauseSettingsLockLeft(lock, name, failure.owner);
    default:
        break;
    }
    // Only SaveLockUnusable gets here, and failure.reason says why the lock could not be used. Any
    // reason but a foreign link or missing permission is told as the lock not being a plain file.
    switch (failure.reason) {
    case Kind::ForeignLink:
        return texts::CauseSettingsLockIsLink(lock, name, failure.owner);
    case Kind::NoPermission:
        return texts::CauseSettingsLockUnreadable(lock, name, failure.owner);
    default:
        return texts::CauseSettingsLockNotAFile(lock, name);
    }
}

} // namespace

QString Cause(const platform::FileFailure& failure)
{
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
        return texts::CauseFileInUse(name);
    case Kind::NoLocks:
        return texts::CauseNoLocks(name);
    case Kind::Unstorable:
        return texts::CauseUnstorable(name);
    case Kind::EncodingWouldChange:
        return texts::CauseEncodingWouldChange(name);
    case Kind::Unsynced: {
        // The heading says that it was saved; this says what the disk answered.
        if (failure.reason == Kind::None || failure.reason == Kind::Unsynced)
            return failure.systemText();
        platform::FileFailure sync = failure;
        sync.kind = failure.reason;
        sync.reason = Kind::None;
        return Cause(sync);
    }
    case Kind::ForeignLink:
        return texts::CauseForeignLink(name);
    case Kind::ForeignFile:
        return texts::CauseForeignFile(name);
    case Kind::CutShort:
        return texts::CauseCutShort(name, WhyCutShort(failure.reason));
    case Kind::SaveLockHeld:
    case Kind::SaveLockLeft:
    case Kind::SaveLockUnusable:
        return SaveLockCause(failure);
    // Other, like any value outside the cases, leaves the switch for the system's own text.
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
    // CannotRun, and any reason not listed, reaches the last return, which names the program by
    // its path as set.
    case platform::StartError::Reason::CannotRun:
        break;
    }
    return texts::CauseProgramCannotRun(error.program());
}

} // namespace yomibako::ui
