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
FileWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t size);
