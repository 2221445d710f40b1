#include "io/ModelExport.h"

#include <memory>

juce::File modelFileFor (const juce::File& chosen)
{
    return chosen.withFileExtension (".vivod");
}

bool writeModelFile (const juce::File& chosen, const vivod::Bytes& bytes)
{
    if (chosen == juce::File())
        return false;
    // replaceWithData goes through a temporary file, so a failed write leaves no partial file.
    return modelFileFor (chosen).replaceWithData (bytes.data(), bytes.size());
}

void exportModel (const Quorvana& model, const ExportFileChooser& choose, const ExportFailureReport& reportFailure)
{
    auto bytes = std::make_shared<const vivod::Bytes> (vivod::build (model));
    choose ([bytes, reportFailure] (const juce::File& chosen)
    {
        if (! writeModelFile (chosen, *bytes) && reportFailure)
            reportFailure();
    });
}
