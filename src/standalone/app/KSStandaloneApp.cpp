#include "standalone/KSOutOfProcessScanner.h"
#include "standalone/KSPluginScanProtocol.h"
#include "model/KSManager.h"
#include "standalone/host/KSStandaloneWindow.h"

#include "KSProjectInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>


namespace
{
/** The scan worker of a process started with the worker command line; empty otherwise. */
std::unique_ptr<KSPluginScannerWorker> scannerWorker;
} // namespace

/**
    The application "Ostrel 4". Started with the worker command line of the plug-in scanner
    it opens no window, creates no processor and no audio device, and only answers scan
    requests until its coordinator disconnects. Every other start opens the main window, whose
    holder plays the processor through the system's default audio output.

    More than one instance may run at a time (JUCE's default): a scan worker starts while
    another instance of the same executable runs.
*/
class KSStandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return KSPluginScanProtocol::workerApplicationName; }
    const juce::String getApplicationVersion() override { return KSProjectInfo::versionString; }

    void initialise (const juce::String& commandLine) override
    {
        scannerWorker = std::make_unique<KSPluginScannerWorker>();

        if (scannerWorker->initialiseFromCommandLine (commandLine))
            return;

        scannerWorker.reset();

        // A worker command line whose coordinator cannot be reached ends the process: it
        // never falls through to the window and the audio devices.
        if (KSPluginScannerWorker::isWorkerCommandLine (commandLine))
        {
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // Without a display (a terminal, a build machine) there is nowhere to show the window.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cout << getApplicationName() << " " << getApplicationVersion()
                      << ": no display to open the window on (DISPLAY is not set or cannot be reached)." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // No state is kept between runs; only the application's tests give one (see the holder).
        mainWindow = std::make_unique<KSStandaloneWindow> (getApplicationName(), nullptr, KSStandaloneHolder::readInitialStateFromEnvironment());
        mainWindow->setVisible (true);
#if JUCE_WINDOWS
        mainWindow->applyBorderColour();
#endif
    }

    void shutdown() override
    {
        if (scannerWorker != nullptr)
        {
            scannerWorker.reset();
            return;
        }

        if (mainWindow != nullptr)
        {
            // Nothing writes this file; the application keeps no processor state between runs.
            if (const auto& stateFile = mainWindow->getHolder().stateFile; stateFile.existsAsFile())
                stateFile.deleteFile();

            mainWindow.reset();
        }
    }

    void systemRequestedQuit() override
    {
        KSStandaloneQuitRequest::forApplication().run();
    }

    void suspended() override {}

    void resumed() override
    {
        if (mainWindow != nullptr)
            mainWindow->getHolder().model.loadUserScalesFromStorage();
    }

private:
    std::unique_ptr<KSStandaloneWindow> mainWindow;
};

// JUCE's entry point: every wrapper-type test of the program sees the standalone application,
// in both modes.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wmissing-prototypes")
juce::JUCEApplicationBase* juce_CreateApplication()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return new KSStandaloneApp();
}

void* juce_GetIOSCustomDelegateClass()
{
    return nullptr;
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

JUCE_MAIN_FUNCTION_DEFINITION
