/*
 * Each start runs one training job at lowered priority with the model's current fit mode; a null
 * model does nothing.
 */
#include "analysis/QuorvanaThread.h"

#include "analysis/training.h"
#include "engine/quorvana.h"
#include "engine/thread_priority.h"

void QuorvanaThread::run()
{
    vq::lowerCurrentThreadPriority();   // the fitting threads it starts inherit it
    if (model == nullptr)
        return;
    TrainingOptions options;
    options.fit = model->fitMode.load();
    runTrainingJob (*model, options);
}
