#include "io/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
FileWriteResult failure (FileWriteError error, int systemError = 0)
{
    return { error, systemError };
}

std::string pathOf (const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

// Where the bytes really go: a link to an existing file is followed, so writing through it
// updates that file instead of turning the link into a copy. A dangling link is replaced.
juce::File resolvedTarget (const juce::File& target)
{
    struct stat s {};
    if (::lstat (pathOf (target).c_str(), &s) != 0 || ! S_ISLNK (s.st_mode))
        return target;
    char* real = ::realpath (pathOf (target).c_str(), nullptr);
    if (real == nullptr)
        return target;
    const juce::File resolved (juce::String::fromUTF8 (real));
    std::free (real);
    return resolved;
}

int openNewFile (const std::string& path)
{
    int fd;
    do
        fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Temporaries are hidden, named after their target, marked unfinished and by the process that
// writes them: ".take.wav.unfinished-4242-0". The target's name is cut so the result stays
// within NAME_MAX.
std::string temporaryPrefix (const juce::File& target)
{
    return "." + target.getFileName().toStdString().substr (0, 200) + ".unfinished-";
}

// A name beside the target, unique within this process; open with O_EXCL settles races with
// other processes.
std::string temporaryNameBeside (const juce::File& target)
{
    static std::atomic<unsigned> counter { 0 };
    return pathOf (target.getParentDirectory()) + "/" + temporaryPrefix (target) + std::to_string (::getpid()) + "-"
           + std::to_string (counter.fetch_add (1));
}

// The writer's process id in a temporary's name after the prefix ("4242-0"), or 0.
pid_t writerOf (const char* rest)
{
    char* end = nullptr;
    const long pid = std::strtol (rest, &end, 10);
    if (end == rest || *end != '-' || pid <= 0 || *(end + 1) == 0)
        return 0;
    for (const char* c = end + 1; *c != 0; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    return (pid_t) pid;
}

// Removes the temporaries for this target that a process no longer running left behind: a
// write killed part-way. Those of running processes, this one included, are theirs to finish.
void removeAbandonedTemporaries (const juce::File& target)
{
    const auto folder = pathOf (target.getParentDirectory());
    const auto prefix = temporaryPrefix (target);
    DIR* d = ::opendir (folder.c_str());
    if (d == nullptr)
        return;
    while (const dirent* entry = ::readdir (d))
    {
        if (std::strncmp (entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const pid_t writer = writerOf (entry->d_name + prefix.size());
        if (writer > 0 && ::kill (writer, 0) != 0 && errno == ESRCH)
            ::unlinkat (::dirfd (d), entry->d_name, 0);
    }
    ::closedir (d);
}

// A new, empty temporary beside real, open for writing, or the reason there is none.
FileWriteResult createTemporary (const juce::File& real, std::string& temporary, int& fd)
{
    removeAbandonedTemporaries (real);
    fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = temporaryNameBeside (real);
        fd = openNewFile (temporary);
        if (fd < 0 && errno != EEXIST)
            return failure (FileWriteError::cannotCreate, errno);
    }
    if (fd < 0)
        return failure (FileWriteError::cannotCreate, EEXIST);
    return {};
}

// write() may take fewer bytes than asked (a signal, a quota or size limit reached part-way);
// the rest is retried until it is refused with an error.
bool writeAll (int fd, const char* data, size_t size, int& systemError)
{
    while (size > 0)
    {
        const ssize_t n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            systemError = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}

bool syncFile (int fd, int& systemError)
{
    int r;
    do
        r = ::fsync (fd);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        systemError = errno;
    return r == 0;
}

// Makes the rename itself survive a crash. The new content is already complete whichever name it
// ends up under, so a failure here is not a failed write.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd);
    ::close (fd);
}
} // namespace

FileWriteResult checkWriteTarget (const juce::File& target)
{
    if (target == juce::File())
        return failure (FileWriteError::noName);

    const juce::File real = resolvedTarget (target);
    struct stat s {};
    if (::stat (pathOf (real).c_str(), &s) == 0)
    {
        if (S_ISDIR (s.st_mode))
            return failure (FileWriteError::isDirectory);
        if (! S_ISREG (s.st_mode))
            return failure (FileWriteError::notRegular);
    }
    else if (errno != ENOENT)
        return failure (FileWriteError::cannotCreate, errno);

    const auto folder = pathOf (real.getParentDirectory());
    if (::stat (folder.c_str(), &s) != 0)
        return failure (FileWriteError::cannotCreate, errno);
    if (! S_ISDIR (s.st_mode))
        return failure (FileWriteError::cannotCreate, ENOTDIR);
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        return failure (FileWriteError::cannotCreate, errno);
    return {};
}

FileWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (const auto refused = checkWriteTarget (target); ! refused.ok())
        return refused;

    const juce::File real = resolvedTarget (target);
    std::string temporary;
    int fd = -1;
    if (const auto created = createTemporary (real, temporary, fd); ! created.ok())
        return created;

    const auto abandon = [&] (FileWriteError error, int systemError)
    {
        if (fd >= 0)
            ::close (fd);
        ::unlink (temporary.c_str());
        return failure (error, systemError);
    };

    int systemError = 0;
    if (! writeAll (fd, static_cast<const char*> (data), size, systemError) || ! syncFile (fd, systemError))
        return abandon (FileWriteError::writeFailed, systemError);

    struct stat written {};
    if (::fstat (fd, &written) != 0)
        return abandon (FileWriteError::writeFailed, errno);
    if (! S_ISREG (written.st_mode) || (uint64_t) written.st_size != (uint64_t) size)
        return abandon (FileWriteError::wrongSize, 0);

    // Some file systems (NFS) report a failed write only when the file is closed. The descriptor
    // is gone either way, so it is never closed twice.
    const int closed = ::close (fd);
    fd = -1;
    if (closed != 0)
        return abandon (FileWriteError::writeFailed, errno);

    if (::rename (temporary.c_str(), pathOf (real).c_str()) != 0)
        return abandon (FileWriteError::cannotReplace, errno);

    syncFolder (real.getParentDirectory());
    return {};
}

PendingFile::PendingFile (const juce::File& target)
    : real (resolvedTarget (target))
{
    status = checkWriteTarget (target);
    std::string path;
    if (status.ok())
        status = createTemporary (real, path, fd);
    if (status.ok())
        temporary = juce::File (juce::String::fromUTF8 (path.c_str()));
}

PendingFile::~PendingFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed && temporary != juce::File())
        ::unlink (pathOf (temporary).c_str());
}

FileWriteResult PendingFile::commit()
{
    if (! status.ok())
        return status;
    int systemError = 0;
    if (! syncFile (fd, systemError))
        return failure (FileWriteError::writeFailed, systemError);
    const int closed = ::close (fd);
    fd = -1;
    if (closed != 0)
        return failure (FileWriteError::writeFailed, errno);
    if (::rename (pathOf (temporary).c_str(), pathOf (real).c_str()) != 0)
        return failure (FileWriteError::cannotReplace, errno);
    committed = true;
    syncFolder (real.getParentDirectory());
    return {};
}
