#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Why a file was not written. The caller chooses the words; systemError carries the errno of the
// call that failed, for callers that show it.
enum class FileWriteError
{
    none,
    noName,          // the empty path
    isDirectory,     // the target is a folder
    notRegular,      // the target exists and is not a regular file (a device, a FIFO, a socket)
    cannotCreate,    // nothing can be created beside the target (no such folder, no permission)
    writeFailed,     // a write, the sync or the close failed (full disk, file size limit, I/O error)
    wrongSize,       // the written file does not hold exactly the bytes given
    cannotReplace    // the finished file could not be moved over the target
};

struct FileWriteResult
{
    FileWriteError error = FileWriteError::none;
    int systemError = 0;   // errno of the failing call; 0 where none applies

    bool ok() const noexcept { return error == FileWriteError::none; }
};

// Whether target could be written: refuses the empty path, a folder, anything that exists and is
// not a regular file, and a target whose folder is missing or not writable. Writes nothing, so a
// caller can refuse a path before it does long work for it.
FileWriteResult checkWriteTarget (const juce::File& target);

// Writes the bytes as the whole content of target: into a new file beside it, every write checked,
// synced, its size checked, then renamed over target. On failure the new file is removed and
// whatever was at target is left as it was. A link to an existing file is followed, so the link
// stays and the file it names is replaced.
//
// The new file is hidden and named as unfinished, after the target and the process writing it
// (".take.wav.unfinished-4242-0"), so one that a killed process leaves behind says what it is.
// Such leftovers beside the same target, of processes no longer running, are removed when the
// next new file for it is made.
FileWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t size);

// The same for content another writer puts out in pieces: file() is a new, empty file beside
// target (after links) for it to write, under the same kind of name; commit() syncs it and
// renames it over target. One not committed is removed when this goes.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    // Why no file could be made; ok() when file() is ready to write.
    const FileWriteResult& result() const noexcept { return status; }
    const juce::File& file() const noexcept { return temporary; }
    FileWriteResult commit();

private:
    juce::File real, temporary;
    int fd = -1;
    FileWriteResult status;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
