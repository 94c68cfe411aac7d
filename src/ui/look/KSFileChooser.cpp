/*
 * Implements the chooser interface with the system's own file dialog, passing the request to an
 * asynchronous juce::FileChooser and its result to the caller's callback.
 */
#include "ui/look/KSFileChooser.h"

namespace
{
    class NativeFileChooser final : public KSFileChooser
    {
    public:
        void launch (const Request& request, ResultCallback onResult) override
        {
            // The earlier dialog goes with its chooser: only the newest one answers.
            chooser = std::make_unique<juce::FileChooser> (request.title, request.initialFileOrDirectory, request.filePatterns,
                                                           true, false, nullptr);
            // Returns at once, so the chooser is held in a member to keep the dialog open. An
            // empty callback is accepted and the result dropped.
            chooser->launchAsync (request.flags, [callback = std::move (onResult)] (const juce::FileChooser& c)
            {
                if (callback)
                    callback (c.getURLResult());
            });
        }

    private:
        std::unique_ptr<juce::FileChooser> chooser;
    };
}

std::unique_ptr<KSFileChooser> KSFileChooser::createNative()
{
    return std::make_unique<NativeFileChooser>();
}
