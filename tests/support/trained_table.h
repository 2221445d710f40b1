#pragma once

#include "engine/quorvana.h"

// Fills the model table as a training leaves it: the grid keys of every row and column, and
// the taps that taps (row, column, index) gives. Marks the model ready.
template <typename Taps>
void fillTrainedTable (Quorvana& q, Taps taps)
{
    for (int r = 0; r < vq::driveRows; ++r)
        for (int c = 0; c < vq::freqColumns; ++c)
        {
            auto& cell = q.modelTable[r][c];
            cell.driveKey = vq::driveForPosition ((float) r / 31.0f);
            cell.freqKey = vq::frequencyForPosition ((float) c / 15.0f);
            for (int i = 0; i < firLength; ++i)
                cell.firTaps[i] = taps (r, c, i);
        }
    q.modelReady = 1;
}
