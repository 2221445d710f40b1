#include "analysis/QuorvanaThread.h"

#include "analysis/training.h"
#include "engine/quorvana.h"

void QuorvanaThread::run()
{
    if (model != nullptr)
        runTrainingJob (*model);
}
