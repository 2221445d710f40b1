#include "io/ModelExport.h"

#include <memory>

juce::File modelFileFor (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (".vivod"))
        return chosen;
    return chosen.getSiblingFile (chosen.getFileName() + ".vivod");
}

FileWriteResult checkModelTarget (const juce::File& chosen)
{
    if (const auto given = checkWriteTarget (chosen);
        given.error == FileWriteError::isDirectory || given.error == FileWriteError::notRegular)
        return given;
    return checkWriteTarget (modelFileFor (chosen));
}

FileWriteResult writeModelFile (const juce::File& chosen, const vivod::Bytes& bytes)
{
    if (const auto refused = checkModelTarget (chosen); ! refused.ok())
        return refused;
    return writeFileAtomically (modelFileFor (chosen), bytes.data(), bytes.size());
}

bool exportModel (const Quorvana& model, const ExportFileChooser& choose, const ExportFailureReport& reportFailure)
{
    bool finite = false;
    auto bytes = std::make_shared<const vivod::Bytes> (vivod::build (model, &finite));
    if (! finite)
        return false;
    choose ([bytes, reportFailure] (const juce::File& chosen)
    {
        if (const auto written = writeModelFile (chosen, *bytes); ! written.ok() && reportFailure)
            reportFailure (written);
    });
    return true;
}
