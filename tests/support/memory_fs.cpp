// The file layer's system calls (file_io_p.h) on the in-memory file system of memory_fs.h, with
// Unix's meaning: what the power-cut test builds in place of file_io_unix.cpp. One program, one
// thread: a lock that another open file holds is simply busy.
#include "memory_fs.h"

#include "platform/file_io_p.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testsupport::memfs {

namespace {

// Writes are split at multiples of this size, so that each sector can survive a power cut or be
// lost on its own.
constexpr qint64 kSector = 512;
constexpr quint32 kUser = 1000; // the program's user

} // namespace

bool Picture::operator<(const Picture& other) const
{
    // Compares file contents first and looks at the modes only when the contents are equal.
    return files != other.files ? files.toStdMap() < other.files.toStdMap()
                                : modes.toStdMap() < other.modes.toStdMap();
}

Machine& Machine::instance()
{
    // One machine for the program; every call of the file layer below reaches it through M().
    static Machine machine;
    return machine;
}

void Machine::reset()
{
    *this = Machine();
    Node root;
    root.folder = true;
    root.mode = 0755;
    // Node 1 is always the root; find starts its walk there.
    live.nodes[1] = root;
    // Copying live makes the empty root durable, so no pending change is needed for it.
    durable = live;
}

quint64 Machine::find(const QByteArray& path) const
{
    quint64 node = 1;
    // Empty parts, from a leading or doubled slash, are skipped, so "/" and "" give the root.
    // Example: "/a/b" looks up "a" in the root, then "b" in that folder.
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty())
            continue;
        const auto it = live.nodes.find(node);
        // Any missing part, or a part that is not a folder, gives 0, the number of no node.
        if (it == live.nodes.end() || !it->folder || !it->entries.contains(part))
            return 0;
        node = it->entries.value(part);
    }
    return node;
}

quint64 Machine::folderOf(const QByteArray& path, QByteArray& name) const
{
    const qsizetype slash = path.lastIndexOf('/');
    name = path.mid(slash + 1);
    // With no slash or only a leading one, the parent is the root. Example: "/dir/f" sets name to
    // "f" and looks up "/dir"; "f" sets name to "f" and uses the root.
    const quint64 folder = find(slash <= 0 ? QByteArray("/") : path.left(slash));
    return folder != 0 && live.nodes.value(folder).folder ? folder : 0;
}

int Machine::links(quint64 node) const
{
    int n = 0;
    // Each entry naming the node counts, in any folder, so hard links add up; the root, named by
    // no entry, has 0.
    for (const Node& other : live.nodes)
        n += int(std::count(other.entries.cbegin(), other.entries.cend(), node));
    return n;
}

void Machine::apply(const Op& op, Disk& disk) const
{
    const auto ensure = [&](quint64 number) -> Node& {
        // A node missing from this disk, whose making was lost, comes back as it was made: op.born
        // has its folder flag, mode and owner but no bytes.
        if (!disk.nodes.contains(number))
            disk.nodes[number] = op.born;
        return disk.nodes[number];
    };
    switch (op.kind) {
    case Op::Write: {
        Node& file = ensure(op.node);
        // The byte store can be shorter than the offset (after a grow by size); the gap is filled
        // with zeros. The size itself only changes through Size operations.
        if (file.bytes.size() < op.offset + op.bytes.size())
            file.bytes.resize(op.offset + op.bytes.size(), '\0');
        std::memcpy(file.bytes.data() + op.offset, op.bytes.constData(), size_t(op.bytes.size()));
        break;
    }
    case Op::Size: {
        Node& file = ensure(op.node);
        // Blocks cut away are gone: grown again, the file reads zeros there.
        if (op.size < file.size)
            file.bytes.truncate(std::min<qint64>(file.bytes.size(), op.size));
        file.size = op.size;
        break;
    }
    case Op::Attributes: {
        Node& file = ensure(op.node);
        file.mode = op.mode;
        file.owner = op.owner;
        break;
    }
    case Op::Link:
        ensure(op.target);
        // Links are kept in the folder's node, op.node; op.target is the file.
        disk.nodes[op.node].entries[op.name] = op.target;
        break;
    case Op::Unlink:
        // Only the name goes; the node stays in the disk's map until boot drops nodes that have no
        // name.
        disk.nodes[op.node].entries.remove(op.name);
        break;
    case Op::Rename:
        ensure(op.target);
        disk.nodes[op.node].entries.remove(op.name);
        // The rename stays within folder op.node and replaces whatever op.to named before.
        disk.nodes[op.node].entries[op.to] = op.target;
        break;
    }
}

quint64 Machine::make(const Node& node)
{
    const quint64 number = nextNode++;
    // The making is not an operation: the node appears on a disk only in live, or through apply's
    // ensure.
    live.nodes[number] = node;
    Node origin = node;
    origin.bytes.clear();
    origin.size = 0;
    origin.entries.clear();
    // The origin keeps the folder flag, mode and owner only, which is what a cut that lost
    // everything later leaves of the node.
    origins[number] = origin;
    return number;
}

void Machine::change(Op op, const char* step)
{
    // Where a cut keeps this and not the file's making, the file is as it was made.
    op.born = origins.value(op.kind == Op::Link || op.kind == Op::Rename ? op.target : op.node);
    // Live changes at once, as the program sees it; pending keeps the change until a sync makes it
    // durable.
    apply(op, live);
    if (op.kind == Op::Write) {
        // Each sector on its own: a cut keeps some and loses others.
        for (qint64 at = op.offset; at < op.offset + op.bytes.size();) {
            // The piece ends at the next sector boundary or at the end of the write. Example:
            // offset 500 and 100 bytes gives 12 bytes at 500 and 88 bytes at 512.
            const qint64 end = std::min(op.offset + op.bytes.size(), (at / kSector + 1) * kSector);
            Op piece = op;
            piece.offset = at;
            piece.bytes = op.bytes.mid(at - op.offset, end - at);
            pending.append(piece);
            at = end;
        }
    } else {
        pending.append(op);
    }
    checkpoint(step);
}

void Machine::makeDurable(const std::function<bool(const Op&)>& which, const char* step)
{
    QList<Op> left;
    // Matching operations go to durable in their order and the rest stay pending in their order,
    // so replaying either list keeps the order of the program's calls.
    for (const Op& op : std::as_const(pending)) {
        if (which(op))
            apply(op, durable);
        else
            left.append(op);
    }
    pending = left;
    checkpoint(step);
}

void Machine::sync(quint64 node, bool attributes, const char* step)
{
    makeDurable(
        [&](const Op& op) {
            // fdatasync (attributes false) leaves mode and owner pending; no file sync makes a
            // name durable, only syncFolder does.
            return op.node == node && (op.kind == Op::Write || op.kind == Op::Size ||
                                       (attributes && op.kind == Op::Attributes));
        },
        step);
}

void Machine::syncFolder(quint64 folder, const char* step)
{
    makeDurable(
        [&](const Op& op) {
            // Only name operations of that folder; operations on files in it are not included.
            return op.node == folder &&
                   (op.kind == Op::Link || op.kind == Op::Unlink || op.kind == Op::Rename);
        },
        step);
}

void Machine::checkpoint(const char* step)
{
    // Each crash point holds a copy of the durable disk and the pending list: every state a power
    // cut could catch at this step.
    if (recording)
        points.append({durable, pending, QString::fromLatin1(step)});
}

void Machine::forget(quint64 node)
{
    // As on Unix, a node without a name stays while some open file still holds it.
    if (node == 0 || links(node) > 0)
        return;
    for (const Open& o : std::as_const(open))
        if (o.node == node)
            return;
    // Only live loses it; durable and pending operations may still name it until boot drops what
    // has no name.
    live.nodes.remove(node);
}

void Machine::makeFolder(const QByteArray& path, quint32 mode)
{
    QByteArray name;
    const quint64 parent = folderOf(path, name);
    Node folder;
    folder.folder = true;
    folder.mode = mode;
    folder.owner = kUser;
    // Set-up helpers such as this one change live directly, not through change(): nothing is
    // pending, no crash point is recorded, and durable does not have it until settle().
    live.nodes[parent].entries[name] = make(folder);
}

void Machine::makeFile(const QByteArray& path, const QByteArray& bytes, quint32 mode)
{
    QByteArray name;
    const quint64 parent = folderOf(path, name);
    Node file;
    file.bytes = bytes;
    file.size = bytes.size();
    file.mode = mode;
    file.owner = kUser;
    live.nodes[parent].entries[name] = make(file);
}

void Machine::link(const QByteArray& existing, const QByteArray& name)
{
    QByteArray leaf;
    const quint64 parent = folderOf(name, leaf);
    live.nodes[parent].entries[leaf] = find(existing);
}

void Machine::settle()
{
    // Everything the program sees becomes the state a cut would keep, with nothing pending.
    durable = live;
    pending.clear();
}

void Machine::record(bool on) { recording = on; }

QList<CrashPoint> Machine::takeCrashPoints()
{
    QList<CrashPoint> taken;
    // The swap hands over the points and leaves the machine's list empty.
    taken.swap(points);
    return taken;
}

void Machine::boot(const CrashPoint& point, const QList<bool>& kept, bool renumber,
                   qint64 clockOffset)
{
    Disk disk = point.durable;
    for (qsizetype i = 0; i < point.pending.size(); ++i)
        if (kept.value(i))
            apply(point.pending[i], disk);
    // A file without a name is gone after the cut; the others come back, renumbered where the
    // disk comes back under another number.
    QMap<quint64, quint64> numbers;
    QList<quint64> reachable{1};
    // Breadth-first from the root; a node is added once, so a file with two names is visited once.
    for (qsizetype i = 0; i < reachable.size(); ++i)
        for (const quint64 child : disk.nodes.value(reachable[i]).entries)
            if (!reachable.contains(child))
                reachable.append(child);
    Disk fresh;
    quint64 next = renumber ? 1000 : 0;
    for (const quint64 n : std::as_const(reachable))
        numbers[n] = n == 1 ? 1 : (renumber ? next++ : n);
    for (const quint64 n : std::as_const(reachable)) {
        Node node = disk.nodes.value(n);
        for (auto it = node.entries.begin(); it != node.entries.end(); ++it)
            it.value() = numbers.value(it.value());
        fresh.nodes[numbers.value(n)] = node;
    }
    // Saved because the reset below also resets the clock; the clock moves on by clockOffset
    // across the cut.
    const qint64 clockNow = clock;
    *this = Machine();
    live = fresh;
    durable = fresh;
    // The map is ordered by number, so the last key is the highest number in use.
    nextNode = (fresh.nodes.isEmpty() ? 1 : fresh.nodes.lastKey()) + 1;
    // A new device number together with new file numbers makes identify() report every file as a
    // different one, as after a remount.
    device = renumber ? 7 : 1;
    clock = clockNow + clockOffset;
}

bool Machine::exists(const QByteArray& path) const { return find(path) != 0; }

QByteArray Machine::content(const QByteArray& path) const
{
    const Node node = live.nodes.value(find(path));
    // Bytes past the size are cut off, and a size past the stored bytes reads as zeros.
    return node.bytes.left(node.size).leftJustified(node.size, '\0');
}

quint32 Machine::mode(const QByteArray& path) const { return live.nodes.value(find(path)).mode; }

quint64 Machine::number(const QByteArray& path) const { return find(path); }

QList<QByteArray> Machine::names(const QByteArray& folder) const
{
    return live.nodes.value(find(folder)).entries.keys();
}

Picture Machine::picture(const QByteArray& folder) const
{
    Picture picture;
    // Only the folder's direct entries, keyed as folder + '/' + name.
    for (const QByteArray& name : names(folder)) {
        const QByteArray path = folder + '/' + name;
        picture.files[path] = content(path);
        picture.modes[path] = mode(path);
    }
    return picture;
}

} // namespace testsupport::memfs

// --- the file layer's calls ------------------------------------------------------------------

namespace yomibako::platform::detail {

using testsupport::memfs::Machine;
using testsupport::memfs::Node;
using testsupport::memfs::Op;

namespace {

Machine& M() { return Machine::instance(); }

// The same user number as the machine's own, so the files the machine makes count as ours.
constexpr quint32 kUser = 1000;

Machine::Open* OpenOf(std::intptr_t handle)
{
    auto it = M().open.find(int(handle));
    // The pointer points into the open map; it is null when the handle is unknown, for example
    // after close.
    return it == M().open.end() ? nullptr : &*it;
}

Node* NodeOf(std::intptr_t handle)
{
    Machine::Open* o = OpenOf(handle);
    if (!o || !M().live.nodes.contains(o->node))
        return nullptr;
    // Also null when the node itself is gone from live.
    return &M().live.nodes[o->node];
}

File OpenNode(quint64 node, bool write)
{
    Machine::Open o;
    o.node = node;
    o.write = write;
    // Handles are sequential numbers; a new open file holds no lock until one is set.
    const int handle = M().nextHandle++;
    M().open[handle] = o;
    return File(handle);
}

// Whether another open file of the node holds a lock that `kind` conflicts with.
bool LockConflicts(std::intptr_t handle, quint64 node, int kind)
{
    // Lock 1 is shared and 2 is exclusive. Two shared locks do not conflict; a wanted exclusive
    // lock conflicts with any lock, and any wanted lock conflicts with a held exclusive one. The
    // handle's own lock is ignored.
    for (auto it = M().open.cbegin(); it != M().open.cend(); ++it)
        if (it.key() != int(handle) && it->node == node && it->lock != 0 &&
            (kind == 2 || it->lock == 2))
            return true;
    return false;
}

void FactsOf(quint64 number, Facts& facts)
{
    const Node node = M().live.nodes.value(number);
    facts.exists = true;
    facts.regular = !node.folder;
    facts.ours = node.owner == kUser;
    facts.links = quint64(M().links(number));
    facts.size = node.size;
    facts.owner = node.owner;
    // There are no groups here; the owner's number stands in both places.
    facts.group = node.owner;
    facts.mode = node.mode;
    // Read-only only when nobody has a write bit: 0444 is read-only, 0644 is not.
    facts.readOnly = (node.mode & 0222) == 0;
}

bool Fails(int code)
{
    // Lets a call fail in one line, as "return Fails(ENOENT)", with errno set as the real call
    // would set it.
    errno = code;
    return false;
}

} // namespace

bool Inspect(const NativePath& path, Facts& facts)
{
    facts = Facts();
    const quint64 node = M().find(path);
    if (node == 0) {
        errno = ENOENT;
        // The facts stay as default-constructed, and errno tells the caller why.
        return true; // missing is a fact of its own
    }
    FactsOf(node, facts);
    return true;
}

// With no symbolic links, an entry and what it names are the same node.
bool InspectEntry(const NativePath& path, Facts& facts) { return Inspect(path, facts); }

// Sticky bit and write access for group or others: a folder shared by many users.
bool IsSharedFolder(const Facts& folder) { return (folder.mode & 01000) && (folder.mode & 022); }

// There is no user database; the owner's number is the name.
QString OwnerName(quint32 owner) { return QString::number(owner); }

bool ResolveLinks(NativePath& path, FileFailure& failure)
{
    Q_UNUSED(path);
    Q_UNUSED(failure);
    return true; // the memory disk has no symbolic links
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        // Closing first releases the lock and lets close() drop a nameless node; the other's
        // handle is taken and reset so its destructor does nothing.
        if (isOpen())
            close();
        m_handle = other.m_handle;
        other.m_handle = kNone;
    }
    return *this;
}

File::~File()
{
    if (isOpen())
        close();
}

bool File::isRegular() const
{
    // False for a closed or unknown handle.
    const Node* node = NodeOf(m_handle);
    return node && !node->folder;
}

qint64 File::size() const
{
    const Node* node = NodeOf(m_handle);
    return node ? node->size : -1;
}

bool File::identify(FileIdentity& id) const
{
    // Expects an open handle. The device is 1, or 7 after a boot with renumbering; the file is the
    // node's number.
    id.device = M().device;
    id.file = OpenOf(m_handle)->node;
    return true;
}

bool File::isSingleRegularFile() const
{
    // A file with a second name, or the unnamed temporary (0 names), is not a single regular file.
    return isRegular() && M().links(OpenOf(m_handle)->node) == 1;
}

bool File::isOurs() const { return NodeOf(m_handle)->owner == kUser; }

QString File::ownerName() const { return OwnerName(NodeOf(m_handle)->owner); }

bool File::writeAll(const char* data, qint64 size)
{
    Machine::Open* o = OpenOf(m_handle);
    // A handle opened for reading refuses writes with EBADF.
    if (!o->write)
        return Fails(EBADF);
    Op op;
    op.kind = Op::Write;
    op.node = o->node;
    op.offset = o->position;
    op.bytes = QByteArray(data, qsizetype(size));
    // The bytes and the new size are two separate pending operations, each with its own crash
    // point, so a cut can keep the bytes without the size or the size without the bytes.
    M().change(op, "write");
    o = OpenOf(m_handle);
    o->position += size;
    if (o->position > M().live.nodes[o->node].size) {
        Op grow;
        grow.kind = Op::Size;
        grow.node = o->node;
        grow.size = o->position;
        M().change(grow, "write");
    }
    // There are no short writes: every byte is accepted.
    return true;
}

qint64 File::readAt(qint64 offset, char* data, qint64 size)
{
    const Node* node = NodeOf(m_handle);
    if (!node)
        return Fails(EBADF) ? 0 : -1;
    // The bytes between the offset and the end of the file, at most the requested size. Example:
    // size 10, offset 8 and a request of 5 give 2; an offset past the end gives 0.
    const qint64 n = std::clamp<qint64>(node->size - offset, 0, size);
    for (qint64 i = 0; i < n; ++i)
        data[i] = offset + i < node->bytes.size() ? node->bytes[offset + i] : '\0';
    return n;
}

qint64 File::read(char* data, qint64 size)
{
    // Reads at the handle's position and advances it by what was read; at the end it returns 0 and
    // the position stays.
    const qint64 n = readAt(OpenOf(m_handle)->position, data, size);
    if (n > 0)
        OpenOf(m_handle)->position += n;
    return n;
}

bool File::rewind()
{
    OpenOf(m_handle)->position = 0;
    return true;
}

bool File::truncate(qint64 size)
{
    Op op;
    op.kind = Op::Size;
    op.node = OpenOf(m_handle)->node;
    op.size = size;
    // A shrink drops the bytes past the new size from the store, so a later grow reads zeros
    // there.
    M().change(op, "truncate");
    return true;
}

bool File::reserve(qint64 size)
{
    if (size > this->size())
        return truncate(size); // posix_fallocate grows the file with zeros
    return true;
}

bool File::sync()
{
    // Makes the data and size operations of this node durable, but not its mode or owner.
    M().sync(OpenOf(m_handle)->node, false, "fdatasync");
    return true;
}

bool File::syncAll()
{
    // Unlike sync(), also makes a pending mode or owner change durable.
    M().sync(OpenOf(m_handle)->node, true, "fsync");
    return true;
}

bool File::close()
{
    const int handle = int(m_handle);
    m_handle = kNone;
    const quint64 node = M().open.value(handle).node;
    // The open entry goes before forget(), so this handle no longer keeps the node, and its lock
    // goes with it.
    M().open.remove(handle);
    M().forget(node);
    return true;
}

LockTurn LockFile(File& file, LockKind kind, FileJob::Clock::time_point deadline, FileJob* job)
{
    Q_UNUSED(deadline);
    Q_UNUSED(job);
    Machine::Open* o = OpenOf(file.handle());
    // Matches the lock values of LockConflicts; a handle that locks again replaces its own lock.
    const int wanted = kind == LockKind::Shared ? 1 : 2;
    if (LockConflicts(file.handle(), o->node, wanted))
        return LockTurn::Busy; // nobody else runs to let it go
    o->lock = wanted;
    return LockTurn::Taken;
}

void UnlockFile(File& file) { OpenOf(file.handle())->lock = 0; }

File OpenForReading(const NativePath& path, ReadStatus& status)
{
    const quint64 node = M().find(path);
    status = node ? ReadStatus::Ok : ReadStatus::Missing;
    // A missing file gives Missing, ENOENT and a closed File.
    if (!node) {
        errno = ENOENT;
        return File();
    }
    return OpenNode(node, false);
}

File OpenOwnFile(const NativePath& path)
{
    ReadStatus ignored;
    return OpenForReading(path, ignored);
}

File OpenForRewrite(const NativePath& path, FileJob::Clock::time_point deadline, FileJob* job,
                    LockTurn& turn)
{
    // A missing file still reports the lock as taken; the closed File and ENOENT tell the caller
    // it is missing.
    turn = LockTurn::Taken;
    const quint64 node = M().find(path);
    if (!node) {
        errno = ENOENT;
        return File();
    }
    File file = OpenNode(node, true);
    turn = LockFile(file, LockKind::Exclusive, deadline, job);
    if (turn != LockTurn::Taken)
        return File();
    return file;
}

bool CreateTemporary(const NativePath& target, bool forNewFile, Temporary& temp)
{
    QByteArray name;
    // The target's folder must exist; the temporary is made with no name at all.
    if (!M().folderOf(target, name))
        return Fails(ENOENT);
    // Unnamed, as O_TMPFILE makes it: its mode and owner are part of it from the start.
    Node file;
    // A temporary that replaces a file starts as 0600; CarryOver later gives it the old file's
    // mode and owner.
    file.mode = forNewFile ? 0644 : 0600;
    file.owner = kUser;
    const quint64 node = M().make(file);
    temp = Temporary();
    temp.file = OpenNode(node, true);
    // The lock is set directly: nothing else could hold it on a node nobody else knows.
    OpenOf(temp.file.handle())->lock = 2;
    return true;
}

// The errno values of a refused or read-only folder, as the real calls set them.
bool FolderRefused() { return errno == EACCES || errno == EPERM || errno == EROFS; }

bool NameTaken() { return errno == EEXIST; }

bool CarryOver(Temporary& temp, const NativePath& target, const Facts& old)
{
    Q_UNUSED(target);
    const Node* node = NodeOf(temp.file.handle());
    // When mode and owner already match, no operation is recorded and nothing waits for a sync.
    if (node->mode == old.mode && node->owner == old.owner)
        return true;
    Op op;
    op.kind = Op::Attributes;
    op.node = OpenOf(temp.file.handle())->node;
    op.mode = old.mode;
    op.owner = old.owner;
    // An attributes operation, which only syncAll (fsync) makes durable.
    M().change(op, "fchmod");
    return true;
}

namespace {

bool LinkNode(quint64 node, const NativePath& path, const char* step)
{
    QByteArray name;
    const quint64 folder = M().folderOf(path, name);
    if (!folder)
        return Fails(ENOENT);
    // An existing name is refused with EEXIST, as linkat does; nothing is replaced.
    if (M().live.nodes[folder].entries.contains(name))
        return Fails(EEXIST);
    Op op;
    op.kind = Op::Link;
    op.node = folder;
    op.name = name;
    op.target = node;
    M().change(op, step);
    return true;
}

} // namespace

bool NameAs(Temporary& temp, const NativePath& name)
{
    if (!LinkNode(OpenOf(temp.file.handle())->node, name, "linkat"))
        return false;
    // With the name cleared, Discard removes nothing that the file now has.
    temp.name.clear();
    return true;
}

bool PutInPlace(Temporary& temp, const NativePath& target, bool replace, FileFailure* failure)
{
    Q_UNUSED(replace);
    Q_UNUSED(failure);
    const quint64 node = OpenOf(temp.file.handle())->node;
    // As on Unix: the unnamed file gets a name of its own first, then takes the target's.
    const NativePath name = LeftoverName(target, LeftoverKind::Temporary);
    // The file first gets the leftover name; a cut can keep this link without the rename below.
    if (!LinkNode(node, name, "linkat"))
        return false;
    QByteArray from;
    QByteArray to;
    const quint64 folder = M().folderOf(name, from);
    M().folderOf(target, to);
    // Closing releases the lock; the node now has a name, so close() keeps it.
    temp.file.close();
    Op op;
    op.kind = Op::Rename;
    op.node = folder;
    op.name = from;
    op.to = to;
    op.target = node;
    // The rename is a separate operation that replaces the target, so the old file loses that name
    // in the same step; replace is not looked at.
    M().change(op, "rename");
    temp.name.clear();
    return true;
}

void Discard(Temporary& temp)
{
    if (!temp.name.isEmpty())
        Remove(temp.name);
    temp.name.clear();
    // The assignment closes the handle, so an unnamed temporary, now with no name and no handle,
    // leaves live.
    temp.file = File();
}

bool SyncFolder(const NativePath& file)
{
    QByteArray name;
    // Makes the pending name operations of the file's folder durable.
    M().syncFolder(M().folderOf(file, name), "fsync of the folder");
    return true;
}

bool IsLink(const NativePath& path)
{
    Q_UNUSED(path);
    return false;
}

bool Remove(const NativePath& path)
{
    QByteArray name;
    const quint64 folder = M().folderOf(path, name);
    if (!folder || !M().live.nodes[folder].entries.contains(name))
        return Fails(ENOENT);
    const quint64 node = M().live.nodes[folder].entries.value(name);
    Op op;
    op.kind = Op::Unlink;
    op.node = folder;
    op.name = name;
    M().change(op, "unlink");
    // The node stays in live as long as an open file still holds it.
    M().forget(node);
    return true;
}

QList<NativePath> ListFolder(const NativePath& folder) { return M().names(folder); }

bool RemoveIfAbandoned(const NativePath& leftover)
{
    File file = OpenOwnFile(leftover);
    // Removed only when the leftover has a single name, belongs to our user and no other open file
    // holds a lock on it; otherwise it stays and false is returned.
    if (!file.isOpen() || !file.isSingleRegularFile() || !file.isOurs() ||
        LockFile(file, LockKind::Exclusive, {}, nullptr) != LockTurn::Taken)
        return false;
    // Closes the handle, and with it the lock, before the name goes.
    file = File();
    return Remove(leftover);
}

File CreateLockFile(const NativePath& path, bool& locked)
{
    locked = false;
    // An existing name fails with EEXIST, as open with O_CREAT|O_EXCL does.
    if (M().exists(path)) {
        errno = EEXIST;
        return File();
    }
    QByteArray name;
    const quint64 folder = M().folderOf(path, name);
    if (!folder) {
        errno = ENOENT;
        return File();
    }
    Node file;
    file.mode = 0644;
    file.owner = kUser;
    const quint64 node = M().make(file);
    // The handle is opened before the name is given, so the node is never without both a name and
    // a handle.
    File opened = OpenNode(node, true);
    LinkNode(node, path, "open O_CREAT|O_EXCL");
    OpenOf(opened.handle())->lock = 2;
    // Only set once the file is made and locked; every failure above leaves it false.
    locked = true;
    return opened;
}

LockHolder ProbeLockFile(const NativePath& path, File& file)
{
    file = OpenOwnFile(path);
    if (!file.isOpen())
        return LockHolder::Unknown;
    // Taking the lock shows no other open file holds it; `file` keeps the handle and the lock.
    if (LockFile(file, LockKind::Exclusive, {}, nullptr) == LockTurn::Taken)
        return LockHolder::Gone;
    // The lock is busy, so its holder runs; the handle is closed again.
    file = File();
    return LockHolder::Running;
}

bool RemoveLockFile(File& file, const NativePath& path)
{
    const quint64 node = OpenOf(file.handle())->node;
    bool removed = true;
    // The name is removed only while it still names this node; another file made there since
    // stays, and true is returned.
    if (M().find(path) == node)
        removed = Remove(path);
    file = File();
    return removed;
}

// The memory disk needs nothing prepared before writes.
void PrepareForWrites() {}

} // namespace yomibako::platform::detail
