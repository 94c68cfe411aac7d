#pragma once

#include "ui/look/KSFileChooser.h"

#include <gtest/gtest.h>

#include <vector>

namespace kstest
{
/** A file-chooser seam that shows no dialog: it keeps each request and answers the open one
    with whatever the test chooses.
*/
struct FakeFileChooser : KSFileChooser
{
    void launch (const Request& request, ResultCallback onResult) override
    {
        requests.push_back (request);
        pending = std::move (onResult);
    }

    /** Answers the open dialog (an empty URL: cancelled). */
    void answer (const juce::URL& result)
    {
        auto callback = std::move (pending);
        pending = nullptr;
        ASSERT_TRUE (callback != nullptr) << "no dialog is open";
        callback (result);
    }

    void answer (const juce::File& file) { answer (juce::URL (file)); }

    std::vector<Request> requests;
    ResultCallback pending;
};
} // namespace kstest
