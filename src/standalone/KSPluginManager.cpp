#include "standalone/KSPluginManager.h"

#include <mutex>

//==============================================================================
class KSPluginManager::ScanThread : public juce::Thread
{
public:
    explicit ScanThread (KSPluginManager& managerToScanFor)
        : juce::Thread ("Ostrel plug-in scan"), owner (managerToScanFor)
    {
    }

    void run() override
    {
        auto& formats = owner.formatManager;

        for (int i = 0; i < formats.getNumFormats() && ! stopWanted(); ++i)
        {
            auto* format = formats.getFormat (i);

            if (format == nullptr || ! format->canScanForPlugins())
                continue;

            juce::PluginDirectoryScanner scanner (owner.knownPlugins, *format, format->getDefaultLocationsToSearch(),
                                                  true, juce::File(), false);
            juce::String pluginName;

            while (! stopWanted() && scanner.scanNextFile (true, pluginName))
            {
            }
        }
    }

private:
    bool stopWanted() const  { return threadShouldExit() || owner.stopRequested.load(); }

    KSPluginManager& owner;
};

//==============================================================================
std::shared_ptr<KSPluginManager> KSPluginManager::getInstance()
{
    static std::mutex singletonLock;
    static std::weak_ptr<KSPluginManager> current;

    const std::scoped_lock sl (singletonLock);

    if (auto existing = current.lock())
        return existing;

    std::shared_ptr<KSPluginManager> created (new KSPluginManager());
    current = created;
    return created;
}

KSPluginManager::KSPluginManager()
{
    formatManager.addDefaultFormats();
}

KSPluginManager::~KSPluginManager()
{
    stopScanning();
}

void KSPluginManager::scanAllFormatsAsync()
{
    const juce::ScopedLock sl (scanThreadLock);

    if (scanThread != nullptr && scanThread->isThreadRunning())
        return;

    stopRequested = false;
    scanThread = std::make_unique<ScanThread> (*this);
    scanThread->startThread();
}

bool KSPluginManager::isScanning() const noexcept
{
    const juce::ScopedLock sl (scanThreadLock);
    return scanThread != nullptr && scanThread->isThreadRunning();
}

void KSPluginManager::stopScanning()
{
    const juce::ScopedLock sl (scanThreadLock);
    stopRequested = true;

    if (scanThread != nullptr)
    {
        scanThread->stopThread (-1);
        scanThread.reset();
    }
}
