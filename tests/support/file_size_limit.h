#pragma once

// A disk that fills up after a given number of bytes, for this process and the programs it starts:
// RLIMIT_FSIZE makes any write past the limit fail (a write that crosses it comes back short, the
// next one fails with EFBIG), also for root. SIGXFSZ, which would otherwise end the process, is
// ignored meanwhile. Both are restored when the object goes.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool applied = false;

private:
    rlimit saved {};
    void (*previousHandler) (int) = SIG_DFL;
};
