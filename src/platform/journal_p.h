#pragma once

// The journal of the in-place way (journal.cpp): what a file held before a save rewrote it in
// place and what the save writes, beside the file under ".NAME.yomibako-<16 hex digits>.journal",
// and how a journal found later is decided by what the file holds.
#include "platform/file_io_p.h"

namespace yomibako::platform::detail {

// The journal's header: the lengths of the old and of the new content and their checksums.
struct JournalHeader
{
    static constexpr qint64 kSize = 144;

    qint64 oldLength = 0;
    qint64 newLength = 0;
    QByteArray oldHash;
    QByteArray newHash;

    QByteArray bytes() const;
    // Whether the bytes are a header of this version (its magic and version), and whole.
    enum class Parsed { Foreign, Damaged, Whole };
    Parsed parse(QByteArrayView bytes);
    // The journal's size on its disk.
    qint64 journalSize() const { return kSize + oldLength + newLength; }
};

// A journal of the program's own, open: written by a save, or found beside a file.
class Journal
{
public:
    // Writes the journal for rewriting `file` (open, its lock held alone) with the new content:
    // the file's present content, the new content, and the header, synced; then names it beside
    // `target` and syncs the folder. Only then may the file change.
    Step write(File& file, const NativePath& target, qint64 size, const Produce& produce,
               FileJob* job, FileFailure* failure);

    // The new content into the file, from the journal, synced.
    Step apply(File& file, FileJob* job, FileFailure* failure);

    // The old content back into the file, synced.
    bool restore(File& file, FileFailure* failure);

    // Removes the journal and syncs its folder. False when it could not be removed: the file is
    // whole all the same, and the next look at the journal finds its save over.
    bool remove();

    const NativePath& name() const { return m_name; }

    // A journal found beside a file, open, with its header read.
    void adopt(File file, const NativePath& name, const JournalHeader& header);

private:
    File m_file;
    NativePath m_name;
    JournalHeader m_header;
    qint64 m_total = 0; // the save's bytes for its job's progress
};

// How a file whose journals are settled is held.
struct JournalAccess
{
    bool locked = true;   // its lock is held alone (false: the file system has no locks)
    bool writable = true; // it is open for writing
    FileFailure::Kind notWritable = FileFailure::Kind::None; // why not, when it is not
};

// Decides each journal beside the file once, by what the file holds, with the file open and
// (where locks work) its lock held alone. A journal of the program's own:
// - the file holds the old or the new content whole: the save is over, the journal goes;
// - the file is what a cut-short rewrite leaves (each 512-byte piece old or new, any length
//   between the two): the old content is put back, then the journal goes;
// - anything else: the file was changed after the save; the journal is stale, goes, is never
//   applied, and the log says so.
// Anything else named like a journal (a link, a FIFO, a folder, a file with a second name, one
// whose header is not this program's) is never followed, removed, or a reason to fail. A
// journal of another user is never applied or removed; the file it finds torn fails, as does
// one that cannot be read to be judged. False, with *failure (CutShort, with the reason), when
// the file is torn and cannot be made whole here: it must not be read.
bool SettleJournals(File& file, const NativePath& target, const QList<NativePath>& journals,
                    const JournalAccess& access, bool& restored, FileFailure* failure);

} // namespace yomibako::platform::detail
