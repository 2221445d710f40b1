#include "io/GuardedInput.h"

#include <algorithm>
#include <cerrno>
#include <limits>

GuardedInputStream::GuardedInputStream (std::unique_ptr<juce::InputStream> s, int64_t b, StopCheck stop)
    : source (std::move (s)), shouldStop (std::move (stop)), budget (std::max<int64_t> (0, b))
{
}

void GuardedInputStream::allowMore (int64_t more) noexcept
{
    const int64_t room = std::numeric_limits<int64_t>::max() - readSoFar;
    budget = readSoFar + std::clamp<int64_t> (more, 0, room);
}

juce::int64 GuardedInputStream::getTotalLength()
{
    return source->getTotalLength();
}

bool GuardedInputStream::isExhausted()
{
    return cut || source->isExhausted();
}

int GuardedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (! cut && ((shouldStop && shouldStop()) || readSoFar >= budget))
        cut = true;
    if (cut)
    {
        // Read callbacks modelled on fread() tell an error from the end of the stream by errno;
        // libvorbisfile, searching backwards for a page, would take the end and try again for ever.
        errno = ECANCELED;
        return 0;
    }
    if (maxBytesToRead <= 0)
        return 0;
    const int allowed = (int) std::min<int64_t> (maxBytesToRead, budget - readSoFar);
    const int n = source->read (destBuffer, allowed);
    readSoFar += std::max (0, n);
    return n;
}

juce::int64 GuardedInputStream::getPosition()
{
    return source->getPosition();
}

bool GuardedInputStream::setPosition (juce::int64 newPosition)
{
    return source->setPosition (newPosition);
}

void GuardedInputStream::skipNextBytes (juce::int64 numBytesToSkip)
{
    // A skip moves the position without reading, so it costs nothing of the budget; the framework's
    // own skip would read the bytes and fail here once cut.
    if (numBytesToSkip <= 0 || cut)
        return;
    const auto total = source->getTotalLength();
    const auto to = source->getPosition() + numBytesToSkip;
    source->setPosition (total >= 0 ? std::min (to, total) : to);
}

GuardedInputStream* guardedInputOf (const juce::AudioFormatReader& reader) noexcept
{
    return dynamic_cast<GuardedInputStream*> (reader.input);
}
