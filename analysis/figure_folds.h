#pragma once

#include <cstdint>
#include <vector>

// The figure on new playing. A cell's fit is chosen on the recording's own spectra, so its
// figure there says little about other notes: a distorting cell's output spectrum follows the
// notes it is fed, and a fit that copied the recording's notes into the equaliser looks perfect
// on them. So the recording is split into folds by register (its lowest stretches in one, its
// highest in another), each fold's equaliser is fitted on the other folds alone and played on the
// fold it never saw, through the same simulation of the cell, and the three outputs, pooled,
// are measured against the reference. Pooled rather than measured fold by fold: a fold of only the
// highest notes against the whole reference overstates what a player's other playing meets (on
// the quality bench it put same-part pairs 13 dB above their held-out figure, pooled 5 dB).

constexpr int figureFoldCount = 3;
// Analysis frames (hop 4096) that go to one fold together: about 0.75 s, a note or two.
constexpr int figureSegmentFrames = 8;
// Fewest frames a fold, and the frames it is fitted on, may have for the estimate to be made.
constexpr int figureLeastFoldFrames = 4;

struct FigureFolds
{
    std::vector<uint8_t> fold;                // the fold of each analysis frame
    int frames[figureFoldCount] {};           // frames in each fold
    bool usable = false;                      // every fold, and the rest of the recording, has enough
};

// Folds of the frameCount analysis frames of x, frame i spanning x[(i + 1) * 4096 .. (i + 3) * 4096),
// as the table fitting counts them. Segments of figureSegmentFrames frames are ranked by their
// pitch (the mean log pitch of a few readings) and cut into figureFoldCount runs of the ranking, low to high; segments without
// a pitch go round the folds in turn.
FigureFolds registerFolds (const float* x, int n, int frameCount);
