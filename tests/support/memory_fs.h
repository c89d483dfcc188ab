#pragma once

// An in-memory file system behind the file layer (the platform room's system calls, built into
// the power-cut test in place of file_io_unix.cpp), that keeps what a power cut keeps.
//
// Two layers: what the program sees (the live disk), and what a power cut leaves (the durable
// disk plus any part of what is pending). Every change the program makes is a pending operation:
// a write (split into 512-byte sectors, each kept or lost on its own), a size, a file's mode and
// owner, a name made, removed or renamed in a folder. fdatasync makes a file's writes and size
// durable; fsync of a file its mode and owner too; fsync of a folder the names in it. A power
// cut keeps the durable disk and any subset of the pending operations, in their order (the
// weak POSIX model; ext4 happens to keep more). Nothing else is ever assumed to last.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

namespace testsupport::memfs {

struct Node
{
    bool folder = false;
    QByteArray bytes;                  // a file's blocks: what lies past its size is not read
    qint64 size = 0;                   // a file's size
    QMap<QByteArray, quint64> entries; // a folder's names
    quint32 mode = 0644;
    quint32 owner = 0;
};

// A disk: its nodes by number, the root folder being 1.
struct Disk
{
    QMap<quint64, Node> nodes;
};

// One change that a power cut may keep or lose.
struct Op
{
    enum Kind { Write, Size, Attributes, Link, Unlink, Rename } kind = Write;
    quint64 node = 0;   // the file (Write, Size, Attributes) or the folder (Link, Unlink, Rename)
    qint64 offset = 0;  // Write
    QByteArray bytes;   // Write
    qint64 size = 0;    // Size
    quint32 mode = 0;   // Attributes
    quint32 owner = 0;  // Attributes
    QByteArray name;    // Link, Unlink, Rename (from)
    QByteArray to;      // Rename
    quint64 target = 0; // Link, Rename: the file named
    Node born;          // Link, Rename: the file as it was made, where the disk lacks it
};

// A moment at which the power may go: the durable disk and what was pending then.
struct CrashPoint
{
    Disk durable;
    QList<Op> pending;
    QString step; // the call after which it comes
};

// A folder state after a cut, as a user finds it: each name with its content and mode.
struct Picture
{
    QMap<QByteArray, QByteArray> files; // path -> content
    QMap<QByteArray, quint32> modes;
    bool operator<(const Picture& other) const;
};

// The machine the program runs on in the test.
class Machine
{
public:
    static Machine& instance();

    // A fresh, empty disk with the folder and files the workload starts from.
    void reset();
    void makeFolder(const QByteArray& path, quint32 mode = 0755);
    void makeFile(const QByteArray& path, const QByteArray& bytes, quint32 mode = 0644);
    void link(const QByteArray& existing, const QByteArray& name);
    // Everything on the disk for good, as after a sync of all.
    void settle();

    // While recording, a crash point follows every call that changes something.
    void record(bool on);
    QList<CrashPoint> takeCrashPoints();

    // Starts the machine again on what a cut left: the durable disk and the chosen pending
    // operations. `renumber`: the disk comes back under another device number with other file
    // numbers (a stick plugged in again); `clockOffset`: the clock set this far from the files'
    // times (behind them: negative).
    void boot(const CrashPoint& point, const QList<bool>& kept, bool renumber, qint64 clockOffset);

    // What the program sees now.
    bool exists(const QByteArray& path) const;
    QByteArray content(const QByteArray& path) const;
    quint32 mode(const QByteArray& path) const;
    quint64 number(const QByteArray& path) const; // the file's number, 0 when missing
    QList<QByteArray> names(const QByteArray& folder) const;
    Picture picture(const QByteArray& folder) const;

    // Used by the file layer's calls (memory_fs.cpp).
    struct Open
    {
        quint64 node = 0;
        bool write = false;
        qint64 position = 0;
        int lock = 0; // 0 none, 1 shared, 2 alone
    };
    Disk live;
    Disk durable;
    QList<Op> pending;
    QMap<int, Open> open;
    quint64 device = 1;
    quint64 nextNode = 2;
    qint64 clock = 1000000;
    int nextHandle = 3;
    bool recording = false;
    QList<CrashPoint> points;
    QMap<quint64, Node> origins; // each file as it was made: its first mode and owner

    void apply(const Op& op, Disk& disk) const;
    void change(Op op, const char* step); // applies to the live disk and records it pending
    void sync(quint64 node, bool attributes, const char* step);
    void syncFolder(quint64 folder, const char* step);
    // The pending operations `which` picks made durable, in their order.
    void makeDurable(const std::function<bool(const Op&)>& which, const char* step);
    void checkpoint(const char* step);
    quint64 find(const QByteArray& path) const; // 0 when missing
    quint64 folderOf(const QByteArray& path, QByteArray& name) const;
    int links(quint64 node) const;
    void forget(quint64 node);      // an unnamed file nobody holds goes
    quint64 make(const Node& node); // a new file or folder, with no name yet
};

} // namespace testsupport::memfs
