/*
 * Runs a plug-in scan for the browser panel, from choosing folders to saving the resulting list.
 * The constructor either asks for folders, checking them for overly broad ones, or goes straight
 * to startScan, which fills a thread pool with jobs that loop over doNextScan. Workers never touch
 * the dialogs: they leave a file name and a finished flag, which a message-thread timer polls.
 * Buttons of the progress dialog likewise only set flags and pass requests to the plug-in
 * manager's out-of-process scanner. Every ending of a scan goes through finishedScan, which
 * destroys the scanner by resetting the panel's currentScanner.
 */
#include "ui/browser/KSPluginBrowserScanner.h"

#include "standalone/KSPluginFolderSearch.h"
#include "standalone/KSPluginManager.h"
#include "ui/look/KSLook.h"

//==============================================================================
class KSPluginBrowserPanel::Scanner::ScanJob : public juce::ThreadPoolJob
{
public:
    explicit ScanJob (Scanner& s)
        : juce::ThreadPoolJob ("pluginscan")
        , scanner (s)
    {
    }

    // The exit request is looked at only between files, because doNextScan blocks while a file is
    // examined. That is why stopJobs cancels the examination first and only then waits for the
    // jobs.
    JobStatus runJob() override
    {
        while (scanner.doNextScan() && ! shouldExit())
        {
        }

        return jobHasFinished;
    }

private:
    // Used from a pool thread until runJob returns, so the pool has to be emptied before the
    // scanner's members go; the scanner's destructor does this through stopJobs.
    Scanner& scanner;
    JUCE_DECLARE_NON_COPYABLE (ScanJob)
};

//==============================================================================
KSPluginBrowserPanel::Scanner::Scanner (KSPluginBrowserPanel& ownerPanel, juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiers, KSSharedPropertiesFile* properties, int threads, bool allowAsyncScan)
    : owner (ownerPanel)
    , formatToScan (format)
    , filesOrIdentifiersToScan (filesOrIdentifiers)
    , propertiesToUse (properties)
    , pathChooserWindow (juce::translate ("Select folders to scan..."), {}, juce::MessageBoxIconType::NoIcon)
    , progressWindow (owner.dialogTitle.isNotEmpty() ? owner.dialogTitle : juce::translate ("Scanning for plug-ins..."),
                      owner.dialogText.isNotEmpty() ? owner.dialogText : juce::translate ("Searching for all possible plug-in files..."),
                      juce::MessageBoxIconType::NoIcon)
    , pathList (ownerPanel)
    , numThreads (threads)
    , allowAsync (allowAsyncScan)
{
    // Both windows and the folder list borrow dialogLook, a member of this scanner, so the
    // destructor has to detach it from each of them again.
    for (auto* window : { &pathChooserWindow, &progressWindow })
    {
        window->setLookAndFeel (&dialogLook);
        window->setAlwaysOnTop (true);
        window->setColour (juce::AlertWindow::backgroundColourId, juce::Colours::transparentBlack);
        window->setColour (juce::ProgressBar::backgroundColourId, KSColours::controlBackground);
        window->setColour (juce::ProgressBar::foregroundColourId, KSColours::blueControl);
    }

    pathList.setLookAndFeel (&dialogLook);
    pathList.setColour (juce::FileSearchPathListComponent::backgroundColourId, juce::Colours::transparentBlack);
    pathList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    pathList.setColour (juce::ListBox::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    pathList.setColour (juce::ListBox::textColourId, KSColours::whiteText.withAlpha ((juce::uint8) 0xf2));
    pathList.setColour (juce::TextEditor::highlightColourId, KSColours::editorBackground.darker (0.55f));
    pathList.setColour (juce::ScrollBar::thumbColourId, KSColours::greyText.withAlpha ((juce::uint8) 0x73));
    pathList.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    pathList.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);

    auto path = formatToScan.getDefaultLocationsToSearch();

    // Given files need no folders, and a format without default folders has none to offer, so both
    // skip the chooser. The scan then starts inside the constructor, before scanFor has stored
    // this object in currentScanner; startScan must therefore not finish the scan itself but leave
    // that to a later timer tick.
    if (! filesOrIdentifiersToScan.isEmpty() || path.getNumPaths() == 0)
    {
        startScan();
        return;
    }

    if (propertiesToUse != nullptr)
    {
        const auto key = getLastSearchPathKey();

        // A stored but blank path would hide the format's default folders. Removing the key lets
        // getValue below fall back to them.
        if (propertiesToUse->containsKey (key) && propertiesToUse->getValue (key).trim().isEmpty())
            propertiesToUse->removeValue (key);

        path = juce::FileSearchPath (propertiesToUse->getValue (key, path.toString()));
    }

    pathList.setSize (500, 300);
    pathList.setPath (path);
    // Has to follow setSize, which lays out the buttons: the adjustment shifts them relative to
    // where they stand, so running it twice on one layout would shift them twice.
    adjustPathListFooterButtons();

    pathChooserWindow.addCustomComponent (&pathList);
    pathChooserWindow.addButton (juce::translate ("Scan"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    pathChooserWindow.addButton (juce::translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The last argument keeps JUCE from deleting the window on dismissal, since it is a member and
    // not a heap object.
    pathChooserWindow.enterModalState (true, juce::ModalCallbackFunction::forComponent (startScanCallback, &pathChooserWindow, this), false);
}

// The timer stops first so that no tick sees a half-destroyed scanner, and the jobs are stopped
// here in the body, while the directory scanner, lock and name they use still exist.
KSPluginBrowserPanel::Scanner::~Scanner()
{
    stopTimer();
    pathList.setLookAndFeel (nullptr);
    pathChooserWindow.setLookAndFeel (nullptr);
    progressWindow.setLookAndFeel (nullptr);
    stopJobs();
}

void KSPluginBrowserPanel::Scanner::stopJobs()
{
    // There is no pool when the folder chooser was cancelled before a scan began, or when
    // finishedScan has already stopped the jobs after an abort.
    if (pool == nullptr)
        return;

    cancelRequest();
    // Asks running jobs to exit and waits up to 60000 ms, one minute, for them.
    pool->removeAllJobs (true, 60000);
    pool.reset();
}

KSPluginManager& KSPluginBrowserPanel::Scanner::pluginManager() const
{
    return owner.audioTrackManager.getPluginManager();
}

// Gives up only the file being examined; the jobs carry on with the next one.
void KSPluginBrowserPanel::Scanner::skipRequest()
{
    pluginManager().outOfProcessScanner->skipCurrentFile();
}

void KSPluginBrowserPanel::Scanner::cancelRequest()
{
    pluginManager().outOfProcessScanner->cancelScan();
}

// A non-empty text makes doNextScan end its loop, and finishedScan shows it to the user once the
// dialogs are gone.
juce::String KSPluginBrowserPanel::Scanner::getStartError()
{
    return pluginManager().outOfProcessScanner->getStartError();
}

// Built from the format's name, so the folders are remembered per format.
juce::String KSPluginBrowserPanel::Scanner::getLastSearchPathKey() const
{
    return KSPluginBrowserSettings::getLastScanPathKey (formatToScan.getName());
}

//==============================================================================
KSPluginBrowserPanel::Scanner::FolderList::FolderList (KSPluginBrowserPanel& owner)
    : panel (owner)
{
    // The base component offers no hook for its add button, so it is found by its "+" caption and
    // its click action is replaced, which sends the request through the panel's folderChooser.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "+")
            button->onClick = [this]
            { addFolder(); };
}

// The row is read from the base component's child list box; -1 means no selection, which
// chooseFolder's insertion takes as "append".
int KSPluginBrowserPanel::Scanner::FolderList::getSelectedRow()
{
    for (auto* child : getChildren())
        if (auto* list = dynamic_cast<juce::ListBox*> (child))
            return list->getSelectedRow();

    return -1;
}

void KSPluginBrowserPanel::Scanner::FolderList::returnKeyPressed (int row)
{
    // Also reached from "change..." and a double click on a row.
    if (juce::isPositiveAndBelow (row, getPath().getNumPaths()))
        chooseFolder (juce::translate ("Change folder..."), getPath()[row], row);
}

void KSPluginBrowserPanel::Scanner::FolderList::addFolder()
{
    // An empty path yields a default File here, in which case the chooser opens in the working
    // directory.
    auto start = getPath()[0];

    if (start == juce::File())
        start = juce::File::getCurrentWorkingDirectory();

    chooseFolder (juce::translate ("Add a folder..."), start, -1);
}

// Opens the panel's chooser and applies the answer later. A replaceRow of 0 or more swaps that
// entry, and -1 inserts a new one.
void KSPluginBrowserPanel::Scanner::FolderList::chooseFolder (const juce::String& title, const juce::File& start, int replaceRow)
{
    if (panel.folderChooser == nullptr)
        return;

    KSFileChooser::Request request;
    request.title = title;
    request.initialFileOrDirectory = start;
    request.filePatterns = "*";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    // The answer may come after the scanner (and this list) has gone.
    juce::Component::SafePointer<FolderList> self (this);
    panel.folderChooser->launch (request, [self, replaceRow] (const juce::URL& result)
                                 {
                                     // A cancelled dialog gives an empty URL, which leaves the
                                     // path as it was.
                                     if (self == nullptr || result.isEmpty() || ! result.isLocalFile())
                                         return;

                                     const auto folder = result.getLocalFile();
                                     auto folders = self->getPath();

                                     if (replaceRow >= 0)
                                     {
                                         // Removing before inserting at the same index keeps the
                                         // order: replacing row 1 of A, B, C with X gives A, C and
                                         // then A, X, C.
                                         folders.remove (replaceRow);
                                         folders.add (folder, replaceRow);
                                     }
                                     else
                                     {
                                         // The selection is read when the answer arrives, not when
                                         // the dialog opened. With row 2 selected the folder goes
                                         // in before it; with -1 it goes to the end.
                                         folders.add (folder, self->getSelectedRow());
                                     }

                                     self->setPath (folders); });
}

//==============================================================================
void KSPluginBrowserPanel::Scanner::adjustPathListFooterButtons()
{
    for (auto* child : pathList.getChildren())
    {
        auto* button = dynamic_cast<juce::TextButton*> (child);

        if (button == nullptr)
            continue;

        const auto text = button->getButtonText();

        if (text == "+")
        {
            button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
            button->repaint();
        }
        else if (text == "-")
        {
            button->setConnectedEdges (juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
            button->setTopLeftPosition (button->getX() + 6, button->getY());
            button->repaint();
        }
        else if (text.containsIgnoreCase ("change"))
        {
            // The right edge stays put while the left moves out by 28: a button at x 200 and 80
            // wide becomes x 172 and 108 wide.
            const auto right = button->getRight();
            const auto left = button->getX() - 28;
            button->setBounds (left, button->getY(), juce::jmax (0, right - left), button->getHeight());
        }
    }
}

void KSPluginBrowserPanel::Scanner::startScanCallback (int result, juce::AlertWindow* window, Scanner* scanner)
{
    // The window is a member of the scanner, so a window that has gone means the raw scanner
    // pointer is dangling too; testing the window first guards both.
    if (window == nullptr || scanner == nullptr)
        return;

    // Cancel also ends through finishedScan, which finds no saved list or running jobs and simply
    // removes the scanner.
    if (result == 0)
        scanner->finishedScan();
    else
        scanner->warnUserAboutStupidPaths();
}

// True for a folder so broad that it would pull in many unrelated files: a file system root, one
// of the special folders below, or any folder above one of them.
bool KSPluginBrowserPanel::Scanner::isStupidPath (const juce::File& folder)
{
    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);

    if (roots.contains (folder))
        return true;

    const juce::File::SpecialLocationType special[] = { juce::File::globalApplicationsDirectory, juce::File::userHomeDirectory, juce::File::userDocumentsDirectory, juce::File::userDesktopDirectory, juce::File::tempDirectory, juce::File::userMusicDirectory, juce::File::userMoviesDirectory, juce::File::userPicturesDirectory };

    for (auto type : special)
    {
        const auto location = juce::File::getSpecialLocation (type);

        // The test looks upwards only. The parent of the home folder matches because home lies
        // inside it, while a plug-in folder within Documents does not.
        if (folder == location || location.isAChildOf (folder))
            return true;
    }

    return false;
}

// Asks about the first broad folder only. Answering "Scan" starts the scan of the whole path
// without checking the folders after it.
void KSPluginBrowserPanel::Scanner::warnUserAboutStupidPaths()
{
    const auto path = pathList.getPath();

    for (int i = 0; i < path.getNumPaths(); ++i)
    {
        // JUCE 7.0.5's search path keeps no raw text: its entries are already full paths.
        const auto raw = path[i].getFullPathName();

        if (! juce::File::isAbsolutePath (raw) || ! isStupidPath (juce::File (raw)))
            continue;

        const auto message = juce::translate ("If you choose to scan folders that contain non-plugin files, then scanning may take a long time, and can cause crashes when attempting to load unsuitable files.") + "\r\n" + juce::translate ("Are you sure you want to scan the folder \"XYZ\"?").replace ("XYZ", raw);
        // The first button answers 1, the second 0 (JUCE 7.0.5 has no makeOptionsOkCancel).
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle (juce::translate ("Plugin Scanning"))
                                 .withMessage (message)
                                 .withButton (juce::translate ("Scan"))
                                 .withButton (juce::translate ("Cancel"));

        // The scanner may be replaced while the question is open, so the answer must not rely on
        // it still existing.
        juce::WeakReference<Scanner> self (this);
        juce::AlertWindow::showAsync (options, [self] (int answer)
                                      {
                                          if (self == nullptr)
                                              return;

                                          if (answer != 0)
                                              self->startScan();
                                          else
                                              self->finishedScan(); });
        return;
    }

    startScan();
}

void KSPluginBrowserPanel::Scanner::startScan()
{
    pathChooserWindow.setVisible (false);

    // "Abort" puts back the list as it was before the scan, its failed files included.
    listBeforeScan = owner.knownPluginList.createXml();
    pluginManager().suppressSave = true;

    // A folder scan starts afresh; a scan of given files leaves the other failed files listed
    // (their entries left the failed list before the scan started).
    if (filesOrIdentifiersToScan.isEmpty())
        owner.knownPluginList.clearBlacklistedFiles();

    // Each real folder once: a link back to a folder above would otherwise never end.
    directoryScanner = KSPluginFolderSearch::makeScanner (owner.knownPluginList, formatToScan, pathList.getPath(), true, juce::File(), allowAsync);

    if (! filesOrIdentifiersToScan.isEmpty())
    {
        // Puts the given files in place of whatever the folder search found. The remembered
        // folders are left alone in this case.
        directoryScanner->setFilesOrIdentifiersToScan (filesOrIdentifiersToScan);
    }
    else if (propertiesToUse != nullptr)
    {
        const auto path = pathList.getPath();

        // Removing the key instead of storing an empty path makes the next folder scan start from
        // the format's defaults.
        if (path.getNumPaths() == 0)
            propertiesToUse->removeValue (getLastSearchPathKey());
        else
            propertiesToUse->setValue (getLastSearchPathKey(), path.toString());

        propertiesToUse->saveIfNeeded();
    }

    progressWindow.addButton (juce::translate ("Abort"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    progressWindow.addButton (juce::translate ("Skip Plugin"), 1);
    progressWindow.addButton (juce::translate ("Stop"), 2);
    // The bar keeps a reference to progress, so updating that member in timerCallback is enough to
    // move it.
    progressWindow.addProgressBarComponent (progress);
    progressWindow.enterModalState (true, juce::ModalCallbackFunction::forComponent (progressModalCallback, &progressWindow, this), false);

    // JUCE 7.0.5 has no ThreadPoolOptions: the pool's threads keep JUCE's default name.
    pool = std::make_unique<juce::ThreadPool> (numThreads);

    // One job per thread, all drawing files from the same directory scanner; the pool deletes the
    // jobs.
    for (int i = 0; i < numThreads; ++i)
        pool->addJob (new ScanJob (*this), true);

    // Started last, because timerCallback uses the directory scanner without checking for null.
    startTimer (20);
}

// Examines one file on a pool thread and returns whether there are more. The lock is held only
// around the name, never during the examination, since timerCallback takes the same spin lock on
// the message thread and would stall with it.
bool KSPluginBrowserPanel::Scanner::doNextScan()
{
    // The dialog names the file while it is examined (a hanging plug-in included), not only
    // once its examination has returned.
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        pluginBeingScanned = directoryScanner->getNextPluginFileThatWillBeScanned();
    }

    juce::String name;
    // Passing true skips files that are already in the list and up to date.
    auto more = directoryScanner->scanNextFile (true, name);

    if (getStartError().isNotEmpty())
        more = false;

    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        pluginBeingScanned = name;
    }

    if (! more)
        finished = true;

    return more;
}

void KSPluginBrowserPanel::Scanner::timerCallback()
{
    progress = directoryScanner->getProgress();

    if (finished)
    {
        // This destroys the scanner, so no member may be used afterwards.
        finishedScan();
        return;
    }

    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        name = pluginBeingScanned;
    }

    progressWindow.setMessage (juce::translate ("Testing") + ":\n\n" + name);
}

// Handles the dialog's results: 0 is "Abort", 1 "Skip Plugin", 2 "Stop", and 99 comes from
// finishedScan closing the dialog itself. Abort and Stop only set flags here; the next timer tick
// does the finishing.
void KSPluginBrowserPanel::Scanner::progressModalCallback (int result, juce::AlertWindow* window, Scanner* scanner)
{
    if (window == nullptr || scanner == nullptr || result == 99)
        return;

    if (result == 1)
    {
        scanner->skipRequest();
        // Any button ends the modal state, so after a skip the dialog is entered again to stay up
        // for the remaining files.
        window->enterModalState (true, juce::ModalCallbackFunction::forComponent (progressModalCallback, window, scanner), false);
        return;
    }

    scanner->cancelRequest();
    // Stop keeps what has been found so far; any other result reaching this line, such as 0, makes
    // finishedScan put the old list back.
    scanner->aborted = (result != 2);
    scanner->finished = true;
}

void KSPluginBrowserPanel::Scanner::finishedScan()
{
    stopTimer();
    auto& manager = pluginManager();

    if (aborted && listBeforeScan != nullptr)
    {
        // The job must be done with the list before it is put back.
        stopJobs();
        owner.knownPluginList.recreateFromXml (*listBeforeScan);
    }

    // Saving is allowed again only after a possible restore, so an aborted scan writes the
    // restored list.
    manager.suppressSave = false;
    manager.savePluginList();

    if (progressWindow.isCurrentlyModal (false))
        progressWindow.exitModalState (99);

    // The error text and the panel reference are copied to locals because the reset below deletes
    // this object.
    const auto startError = getStartError();
    auto& panel = owner;
    panel.currentScanner.reset();

    if (startError.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, juce::translate ("Plug-in scan could not start"), startError);
}

//==============================================================================
void KSPluginBrowserPanel::scanFor (juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiers)
{
    auto previous = std::move (currentScanner);
    currentScanner = std::make_unique<Scanner> (*this, format, filesOrIdentifiers, properties, numThreads, allowAsync);
    previous.reset();
}

void KSPluginBrowserPanel::rescanBlacklistedFile (const juce::String& file)
{
    // Has to come before the scan, as JUCE's known list refuses to examine a file that is still on
    // its blacklist.
    knownPluginList.removeFromBlacklist (file);

    for (auto* format : formatManager.getFormats())
    {
        if (format->canScanForPlugins() && format->fileMightContainThisPluginType (file))
        {
            // Only the first matching format is tried, as a second scanFor would replace the scan
            // just started. Passing the file skips the folder chooser and keeps the other failed
            // files listed.
            scanFor (*format, { file });
            return;
        }
    }
}
