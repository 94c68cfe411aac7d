#pragma once

#include "ui/browser/KSPluginBrowserPanel.h"
#include "ui/browser/ScannerDialogLookAndFeel.h"

#include <atomic>
#include <memory>

class KSPluginManager;

/**
    A folder scan of the browser for one plug-in format (or a re-scan of given files); the
    panel holds one in currentScanner while it runs.

    Steps: the folder chooser (skipped when files are given or the format has no folders), a
    warning about the first risky folder, then the progress dialog ("Abort", "Skip Plugin",
    "Stop") while one ScanJob on a pool of one thread walks the files with a
    juce::PluginDirectoryScanner into the known list. Every file is examined in the worker
    process (KSOutOfProcessScanner), so the message thread never waits for a plug-in: it only
    polls the progress every 20 ms and makes skip and cancel requests, which take the
    out-of-process scanner's locks briefly.

    "Abort" ends the scan and puts the known list (plug-ins and failed files) back as it was
    when the scan started; "Stop" keeps what was found. A scan of given files removes only
    their entries from the failed list; a folder scan starts with an empty failed list.

    JUCE 7.0.5 has neither AlertWindow::showScopedAsync nor ThreadPoolOptions: the risky-folder
    warning is shown with AlertWindow::showAsync and its answer is ignored once the scanner has
    gone (a safe pointer), and the pool is built with ThreadPool (1).

    Message thread, except doNextScan and ScanJob::runJob (the pool thread).
*/
class KSPluginBrowserPanel::Scanner : private juce::Timer
{
public:
    Scanner (KSPluginBrowserPanel& owner, juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiers, KSSharedPropertiesFile* properties, int numThreads, bool allowAsync);
    ~Scanner() override;

    /** The folder chooser and the progress dialog (for tests and the opener). */
    juce::AlertWindow& getPathChooserWindow() noexcept { return pathChooserWindow; }
    juce::AlertWindow& getProgressWindow() noexcept { return progressWindow; }
    juce::FileSearchPathListComponent& getPathList() noexcept { return pathList; }
    bool isScanning() const noexcept { return pool != nullptr; }

    /** Whether a folder is one a scan should not walk without asking: a file-system root, or
        a folder that is, or contains, one of the user's or the system's special folders.
    */
    static bool isStupidPath (const juce::File& folder);

    class ScanJob;

    /** The folder list of the folder chooser. Adding or changing a folder ("+", "change...",
        a double click or Return on a row) asks the panel's folderChooser for a folder instead
        of opening a juce::FileChooser of its own, so the dialog goes through the program's
        file-chooser seam (and tests answer it there).
    */
    class FolderList : public juce::FileSearchPathListComponent
    {
    public:
        explicit FolderList (KSPluginBrowserPanel& owner);

    private:
        void returnKeyPressed (int row) override;
        void addFolder();
        /** Asks for a folder; on an answer, replaces the folder at replaceRow (-1: inserts it
            before the selected row, or at the end).
        */
        void chooseFolder (const juce::String& title, const juce::File& start, int replaceRow);
        int getSelectedRow();

        KSPluginBrowserPanel& panel;
    };

private:
    void adjustPathListFooterButtons();
    static void startScanCallback (int result, juce::AlertWindow*, Scanner*);
    void warnUserAboutStupidPaths();
    void startScan();
    void timerCallback() override;
    bool doNextScan();
    static void progressModalCallback (int result, juce::AlertWindow*, Scanner*);
    void finishedScan();
    void stopJobs();

    KSPluginManager& pluginManager() const;
    void skipRequest();
    void cancelRequest();
    juce::String getStartError();

    juce::String getLastSearchPathKey() const;

    KSPluginBrowserPanel& owner;
    juce::AudioPluginFormat& formatToScan;
    juce::StringArray filesOrIdentifiersToScan;
    KSSharedPropertiesFile* propertiesToUse;
    std::unique_ptr<juce::PluginDirectoryScanner> directoryScanner;
    ScannerDialogLookAndFeel dialogLook;
    juce::AlertWindow pathChooserWindow, progressWindow;
    FolderList pathList;
    juce::String pluginBeingScanned;
    juce::SpinLock nameLock;
    double progress = 0.0;
    const int numThreads;
    const bool allowAsync;
    std::atomic<bool> finished { false };
    std::unique_ptr<juce::ThreadPool> pool;

    /** The known list as the scan found it, put back by "Abort". */
    std::unique_ptr<juce::XmlElement> listBeforeScan;
    bool aborted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Scanner)
    JUCE_DECLARE_NON_COPYABLE (Scanner)
};
