/*
 * Keeps one shared plug-in list per process, loads it from disk, saves it when it changes and
 * refills it on a background thread. A rescan takes the formats in turn and feeds their files
 * through the list's custom scanner, while two atomic flags carry its state between the threads.
 * The outcome returns to the message thread as a posted call, which either reports a start error
 * or announces the changed list, and that announcement leads to the save.
 */
#include "standalone/KSPluginManager.h"

#include "model/KSStorage.h"
#include "model/sequencer/KSCheckedXml.h"
#include "standalone/KSPluginFolderSearch.h"

#include <mutex>

namespace
{
// The list takes ownership, so the returned pointer is valid only as long as the list keeps this
// scanner.
KSOutOfProcessScanner* installScanner (juce::KnownPluginList& list, KSOutOfProcessScanner::WorkerLocator locator)
{
    auto scanner = std::make_unique<KSOutOfProcessScanner> (std::move (locator));
    auto* raw = scanner.get();
    list.setCustomScanner (std::move (scanner));
    return raw;
}
} // namespace

//==============================================================================
std::shared_ptr<KSPluginManager> KSPluginManager::getInstance()
{
    static std::mutex singletonLock;
    static std::weak_ptr<KSPluginManager> current;

    // Held while the manager is built, so two threads arriving together get the same one. The weak
    // pointer leaves its lifetime to the callers.
    const std::scoped_lock sl (singletonLock);

    if (auto existing = current.lock())
        return existing;

    auto created = std::make_shared<KSPluginManager> (defaultOptions());
    current = created;
    return created;
}

namespace
{
std::function<void (KSPluginManager::Options&)>& defaultOptionsAdjuster()
{
    static std::function<void (KSPluginManager::Options&)> adjust;
    return adjust;
}
} // namespace

void KSPluginManager::setDefaultOptionsAdjuster (std::function<void (Options&)> adjust)
{
    defaultOptionsAdjuster() = std::move (adjust);
}

KSPluginManager::Options KSPluginManager::defaultOptions()
{
    Options defaults;
    defaults.listFile = KSStorage::getInstance().applicationDataFolder.getChildFile (".kstvostrel.pgl");

    if (auto& adjust = defaultOptionsAdjuster())
        adjust (defaults);

    return defaults;
}

// Members are initialised in their declared order: the list exists before its scanner is
// installed, and the locator is copied out before the options are moved from.
KSPluginManager::KSPluginManager (Options optionsToUse)
    : outOfProcessScanner (installScanner (knownPluginList, optionsToUse.workerLocator))
    , options (std::move (optionsToUse))
{
    formatManager.addDefaultFormats();
    knownPluginList.addChangeListener (this);
    loadPluginList();
}

KSPluginManager::~KSPluginManager()
{
    // The rescan uses the list and the formats, and destroying a thread that is still joinable
    // terminates the program, so it is joined before any member goes.
    stopScanning();
    knownPluginList.removeChangeListener (this);
}

void KSPluginManager::loadPluginList()
{
    if (! options.listFile.existsAsFile())
        return;

    // Checked before JUCE's parser sees it, and refused before the list is touched, so a
    // refused file changes nothing. JUCE's parser takes a file cut short after its last
    // complete element as whole: a list file this program wrote ends with its root's end.
    juce::MemoryBlock bytes;

    if (! options.listFile.loadFileAsData (bytes))
        return;

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
    const auto xml = KSCheckedXml::parse (bytes);

    // An empty list is written as a self-closing root, hence the second ending; trimming allows a
    // line break after either.
    if (xml == nullptr || ! xml->hasTagName ("KNOWNPLUGINS") || ! (text.trimEnd().endsWith ("</KNOWNPLUGINS>") || text.trimEnd().endsWith ("<KNOWNPLUGINS/>")))
        return;

    loadingList = true;
    knownPluginList.recreateFromXml (*xml);
    loadingList = false;
}

bool KSPluginManager::savePluginList()
{
    const auto xml = knownPluginList.createXml();

    if (xml == nullptr || ! options.listFile.getParentDirectory().createDirectory())
        return false;

    // The old file stays as it is until the complete new one replaces it.
    const juce::TemporaryFile temporary (options.listFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        xml->writeTo (out, {});
        // Pushes out the buffered bytes, so a full disk shows in the status before the old file is
        // replaced.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

void KSPluginManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPluginList && ! suppressSave && ! loadingList)
        savePluginList();
}

void KSPluginManager::scanAllFormatsAsync (ErrorCallback onError)
{
    // Tests and claims in one step; the scan thread, or the catch below, gives the claim back.
    if (scanRunning.exchange (true))
        return;

    stopRequested = false;

    // A scan that ran to its end leaves its thread joinable, and assigning to a joinable
    // std::thread terminates the program.
    if (scanThread.joinable())
        scanThread.join();

    try
    {
        scanThread = std::thread ([this, callback = std::move (onError)]
                                  { scanAllFormats (callback); });
    }
    catch (const std::system_error&)
    {
        // No thread: no scan runs, and a later request may try again.
        scanRunning = false;
    }
}

void KSPluginManager::scanAllFormats (const ErrorCallback& onError)
{
    const KSOutOfProcessScanner::WaitLimit limit (options.fileTimeLimit, stopRequested);
    juce::String startError;

    juce::Array<juce::AudioPluginFormat*> formats (formatManager.getFormats());

    for (auto* format : formats)
    {
        if (stopRequested || startError.isNotEmpty())
            break;

        if (format == nullptr || ! format->canScanForPlugins())
            continue;

        // The folder search stops with the scan (a deep tree can take a while).
        const auto scanner = KSPluginFolderSearch::makeScanner (knownPluginList, *format, options.searchPath.value_or (format->getDefaultLocationsToSearch()), true, juce::File(), true, [this]
                                                                { return stopRequested.load(); });
        juce::String pluginName;

        while (! stopRequested)
        {
            // Passing true skips files whose entry in the list is still up to date.
            const auto more = scanner->scanNextFile (true, pluginName);

            // A worker that cannot start has examined nothing: the scan ends here and says why.
            startError = outOfProcessScanner->getStartError();

            // The error is read before this test, so a failed start on the last file is still
            // reported.
            if (! more || startError.isNotEmpty())
                break;
        }
    }

    // Cleared before the message is posted, so a callback that asks for a new scan is not turned
    // away.
    scanRunning = false;

    if (stopRequested)
        return;

    juce::MessageManager::callAsync ([weakSelf = juce::WeakReference<KSPluginManager> (this), onError, startError]
                                     {
                                         // The message can arrive after the manager is gone; the
                                         // weak reference is then null.
                                         if (weakSelf == nullptr)
                                             return;

                                         if (startError.isNotEmpty())
                                         {
                                             if (onError)
                                                 onError (startError);
                                         }
                                         else
                                         {
                                             // Sent even when nothing new was found, so the list's
                                             // listeners also hear of a scan without results.
                                             weakSelf->knownPluginList.sendChangeMessage();
                                         } });
}

void KSPluginManager::stopScanning()
{
    // Set before the wake-up, so that a woken caller finds the stop request. This must not run on
    // the scan thread, which cannot join itself.
    stopRequested = true;
    outOfProcessScanner->wakeWaitingCaller();

    if (scanThread.joinable())
        scanThread.join();
}
