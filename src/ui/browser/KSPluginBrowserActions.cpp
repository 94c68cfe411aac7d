// What the browser does with the user's choice: loading and unloading the instrument, the
// options and row menus, removals from the known list, show folder and dropped files.
#include "standalone/KSPluginManager.h"
#include "ui/browser/KSPluginBrowserPanel.h"
#include "ui/browser/KSPluginBrowserScanner.h"

namespace
{
// Tells whether the type at index has something on disk to reveal. The menus use it to enable
// their entries, and showFolderForPlugin asks again when the entry runs.
bool canShowFolderForPlugin (juce::KnownPluginList& list, int index)
{
    // The unsigned comparison also turns away -1, the "not found" of pluginIndexOf and indexIn,
    // because it becomes a huge number.
    if ((unsigned) index >= (unsigned) list.getNumTypes())
        return false;

    // An identifier need not be a path (an Audio Unit's is not), so the File is made without the
    // path check and exists() decides.
    return juce::File::createFileWithoutCheckingPath (list.getTypes()[index].fileOrIdentifier).exists();
}

/** Where a row's plug-in stands in the known list now (found by its identifier, since a scan
    may have reordered the list since the rows were built): -1 for a basic sound, a failed
    file or a plug-in no longer known.
*/
int pluginIndexOf (juce::KnownPluginList& list, const KSPluginBrowserPanel::VisibleItem& item)
{
    if (item.isBuiltInSound || item.pluginIndex < 0 || item.identifier.isEmpty())
        return -1;

    // getTypes returns a copy, so it is taken once and the loop's references point into that copy,
    // whatever happens to the list.
    const auto types = list.getTypes();

    for (int i = 0; i < types.size(); ++i)
        if (types.getReference (i).fileOrIdentifier == item.identifier)
            return i;

    return -1;
}

/** What a menu keeps of the plug-in its entries act on. A menu shows asynchronously and a
    scan may insert or remove types meanwhile, so an entry finds its plug-in again when it
    runs, and does nothing when the plug-in has gone.
*/
struct PluginIdentity
{
    // One plug-in file can hold several plug-ins, so the file alone does not identify a type; the
    // four values are compared together.
    juce::String fileOrIdentifier, format, name;
    int uniqueId = 0;
    // Stays false in a default-made identity, which makes indexIn answer -1 without searching.
    bool valid = false;

    /** The identity of the type at index (an invalid one for -1). */
    static PluginIdentity of (juce::KnownPluginList& list, int index)
    {
        if ((unsigned) index >= (unsigned) list.getNumTypes())
            return {};

        const auto type = list.getTypes()[index];
        return { type.fileOrIdentifier, type.pluginFormatName, type.name, type.uniqueId, true };
    }

    /** Where the plug-in stands in the list now; -1 when it is gone. */
    int indexIn (juce::KnownPluginList& list) const
    {
        if (! valid)
            return -1;

        const auto types = list.getTypes();

        for (int i = 0; i < types.size(); ++i)
        {
            const auto& type = types.getReference (i);

            if (type.fileOrIdentifier == fileOrIdentifier && type.pluginFormatName == format && type.name == name && type.uniqueId == uniqueId)
                return i;
        }

        return -1;
    }
};
} // namespace

//==============================================================================
void KSPluginBrowserPanel::installDefaultActions()
{
    onRowActivated = [this] (int row)
    { activatePluginRow (row); };
    onRowMenuRequested = [this] (int row, juce::Component& target)
    {
        // The menu is a child of the browser and is dismissed if the browser is deleted while it
        // is open. That is what lets entries that act directly capture a plain this.
        createMenuForRow (row).showMenuAsync (juce::PopupMenu::Options()
                                                  .withDeletionCheck (*this)
                                                  .withParentComponent (this)
                                                  .withTargetComponent (&target));
    };
    onManageClicked = [this]
    {
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options()
                                               .withDeletionCheck (*this)
                                               .withParentComponent (this)
                                               .withTargetComponent (&manageButton));
    };
    onCloseClicked = [this]
    { closeBrowser(); };
    onClearSelectionRequested = [this]
    { clearCurrentSelection(); };
}

// Leaves the modal state when the browser is the foremost modal component, and hides it in either
// case, so it also works for a browser that was shown without being modal.
void KSPluginBrowserPanel::closeBrowser()
{
    if (isCurrentlyModal (true))
        exitModalState (0);

    setVisible (false);
}

void KSPluginBrowserPanel::activatePluginRow (int row)
{
    const auto item = getVisibleItem (row);

    if (item.identifier.isEmpty())
        return;

    // In this section the identifier is the failed file itself and there is no known type to load,
    // so this has to be settled before the plug-in lookup below.
    if (currentSection == sectionFailed)
    {
        rescanBlacklistedFile (item.identifier);
        return;
    }

    if (item.isBuiltInSound)
    {
        // The value comes from rebuildVisibleItems, which numbers the four basic sounds from 1:
        // the first row carries 1, the fourth 4.
        audioTrackManager.setInternalInstrument (static_cast<KSAudioTrackManager::InternalInstrument> (item.internalInstrument));
        closeBrowser();
        return;
    }

    // By identifier in the list as it is now: a scan may have reordered it since the rows
    // were built.
    const auto description = getPluginForRow (row).value_or (juce::PluginDescription());

    // A plug-in whose format is gone or whose file no longer exists is not loaded: the
    // instrument stays as it was and the user is told.
    auto* format = [&]() -> juce::AudioPluginFormat*
    {
        for (auto* f : formatManager.getFormats())
            if (f->getName() == description.pluginFormatName)
                return f;
        return nullptr;
    }();

    // A plug-in that has left the list since the rows were built arrives here as an empty
    // description. Its empty format name matches no format, so it takes the same way out, and the
    // browser stays open for another choice.
    if (format == nullptr || ! format->doesPluginStillExist (description))
    {
        if (popupController != nullptr)
            popupController->add (KSPopupType::blank, juce::translate (KSAudioTrackManager::pluginNotFoundText), {});
        return;
    }

    audioTrackManager.setInstrumentPlugin (description);

    // The callback is copied into a message and runs from the message loop, after this method has
    // closed the browser and returned.
    if (onPluginLoaded)
        juce::MessageManager::callAsync (onPluginLoaded);

    closeBrowser();
}

void KSPluginBrowserPanel::clearCurrentSelection()
{
    audioTrackManager.setInternalInstrument (KSAudioTrackManager::InternalInstrument::none);
    closeBrowser();
}

void KSPluginBrowserPanel::showFolderForPlugin (int index)
{
    if (canShowFolderForPlugin (knownPluginList, index) && revealFile)
        revealFile (juce::File (knownPluginList.getTypes()[index].fileOrIdentifier));
}

// Takes one index over two lists, the known types first and the blacklisted files after them: with
// 5 types, index 6 is blacklist entry 1. Callers must rule out -1 beforehand.
void KSPluginBrowserPanel::removePluginItem (int index)
{
    if (index < knownPluginList.getNumTypes())
        knownPluginList.removeType (knownPluginList.getTypes()[index]);
    else
        knownPluginList.removeFromBlacklist (knownPluginList.getBlacklistedFiles()[index - knownPluginList.getNumTypes()]);
}

//==============================================================================
juce::PopupMenu KSPluginBrowserPanel::createOptionsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (popupMenuLookAndFeel.get());
    // The confirmation popup answers long after the menu has closed, when the browser may be gone,
    // so the entries that ask first hold this weak pointer instead of this.
    juce::Component::SafePointer<KSPluginBrowserPanel> self (this);

    // Asks Yes/No through the program's popup and runs action on Yes.
    auto afterYes = [self] (const juce::String& question, std::function<void()> action)
    {
        if (self == nullptr || self->popupController == nullptr)
            return;

        self->popupController->add (KSPopupType::pluginListQuestion, question, [self, action] (int answer)
                                    {
                                        // The browser is tested here, just before the action runs,
                                        // which is why the actions passed to afterYes use self
                                        // without a test of their own.
                                        if (self != nullptr && answer == 1)
                                            action(); });
    };

    menu.addItem (juce::translate ("Clear loaded plug-ins list"), [this]
                  {
                      // Removes the known types and unloads the basic sound or plug-in in use. The
                      // blacklist is left alone, and the rows follow through the list's change
                      // message.
                      knownPluginList.clear();
                      audioTrackManager.setInternalInstrument (KSAudioTrackManager::InternalInstrument::none); });

    // The enabled flag is worked out as the menu is built, so the entry is greyed while the
    // blacklist is empty.
    menu.addItem (juce::translate ("Clear failed scan plug-ins list"), ! knownPluginList.getBlacklistedFiles().isEmpty(), false, [self, afterYes]
                  { afterYes (juce::translate ("Are you sure you want to clear the list of plug-ins that failed to scan?"), [self]
                              {
                                  self->knownPluginList.clearBlacklistedFiles();
                                  self->updateList(); }); });

    menu.addSeparator();

    // Formats that cannot scan get neither a removal nor a scan entry. The pointers belong to
    // formatManager and are kept by the entries below.
    const auto scannable = [this]
    {
        juce::Array<juce::AudioPluginFormat*> formats;
        for (auto* format : formatManager.getFormats())
            if (format->canScanForPlugins())
                formats.add (format);
        return formats;
    }();

    for (auto* format : scannable)
    {
        // The format's name replaces XFMTX after translation, so one translated text serves all
        // formats: for VST3 it reads "Remove all VST3 plug-ins".
        const auto text = juce::translate ("Remove all XFMTX plug-ins").replace ("XFMTX", format->getName());
        // The question reuses the entry's text in lower case: "Are you sure you want to remove all
        // vst3 plug-ins?"
        menu.addItem (text, ! knownPluginList.getTypesForFormat (*format).isEmpty(), false, [self, format, afterYes, text]
                      { afterYes (juce::translate ("Are you sure you want to") + " " + text.toLowerCase() + "?", [self, format]
                                  {
                                      // getTypesForFormat returns a copy, so removing types from
                                      // the list does not disturb the loop.
                                      for (const auto& type : self->knownPluginList.getTypesForFormat (*format))
                                          self->knownPluginList.removeType (type); }); });
    }

    menu.addSeparator();

    // The selected plug-in as the menu opens.
    const auto selectedRow = pluginListBox.getSelectedRow();
    const auto selected = PluginIdentity::of (knownPluginList, selectedRow >= 0 ? pluginIndexOf (knownPluginList, getVisibleItem (selectedRow)) : -1);

    menu.addItem (juce::translate ("Remove selected plug-in from list"), selectedRow >= 0, false, [this, selected]
                  {
                      const auto index = selected.indexIn (knownPluginList);
                      // The plug-in may have gone while the menu was open, or the selected row was
                      // a basic sound or failed file. Without this test removePluginItem would
                      // take -1 for a position among the types.
                      if (index >= 0)
                          removePluginItem (index); });

    menu.addItem (juce::translate ("Remove any plug-ins whose files no longer exist"), [this]
                  {
                      const auto types = knownPluginList.getTypes();
                      // The loop walks a copy while removeType changes the list itself.
                      for (int i = types.size(); --i >= 0;)
                      {
                          const auto& type = types.getReference (i);
                          juce::AudioPluginFormat* match = nullptr;
                          for (auto* format : formatManager.getFormats())
                              if (format->getName() == type.pluginFormatName)
                              {
                                  match = format;
                                  break;
                              }
                          // A type whose format is not registered counts as missing too, the same
                          // test that activatePluginRow makes before loading.
                          if (match == nullptr || ! match->doesPluginStillExist (type))
                              knownPluginList.removeType (type);
                      } });

    menu.addSeparator();

    // Whether the folder can be shown is checked now for the enabled state and again on the click,
    // when the position is looked up anew.
    menu.addItem (juce::translate ("Show folder containing selected plug-in"), canShowFolderForPlugin (knownPluginList, selected.indexIn (knownPluginList)), false, [this, selected]
                  { showFolderForPlugin (selected.indexIn (knownPluginList)); });

    menu.addSeparator();

    for (auto* format : scannable)
        menu.addItem (juce::translate ("Scan for new or updated XFMTX plug-ins").replace ("XFMTX", format->getName()), [this, format]
                      { scanFor (*format, {}); });

    return menu;
}

// Builds the menu from what the row is: a known plug-in gets the first block, a failed file the
// second, and a basic sound neither, which leaves the menu empty. Failed rows carry plug-in index
// -1, so the two blocks do not meet.
juce::PopupMenu KSPluginBrowserPanel::createMenuForRow (int row)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (popupMenuLookAndFeel.get());
    const auto item = getVisibleItem (row);
    const auto index = pluginIndexOf (knownPluginList, item);

    if (index >= 0)
    {
        const auto plugin = PluginIdentity::of (knownPluginList, index);
        menu.addItem (juce::translate ("Remove plug-in from list"), [this, plugin]
                      {
                          const auto now = plugin.indexIn (knownPluginList);
                          if (now >= 0)
                              removePluginItem (now); });
        menu.addItem (juce::translate ("Show folder containing plug-in"), canShowFolderForPlugin (knownPluginList, index), false, [this, plugin]
                      { showFolderForPlugin (plugin.indexIn (knownPluginList)); });
    }

    if (currentSection == sectionFailed && item.identifier.isNotEmpty())
    {
        // A copy of the path, because the rows may be rebuilt while the menu is open.
        const auto file = item.identifier;
        menu.addItem (juce::translate ("Re-scan plug-in"), [this, file]
                      { rescanBlacklistedFile (file); });
        menu.addItem (juce::translate ("Remove from list"), [this, file]
                      {
                          knownPluginList.removeFromBlacklist (file);
                          updateList(); });
    }

    return menu;
}

//==============================================================================
void KSPluginBrowserPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // The first format that recognises at least one dropped file takes the drop, and files it does
    // not recognise are ignored. With a.vst3 and b.component dropped and VST3 registered first,
    // a.vst3 is scanned and b.component is not.
    for (auto* format : formatManager.getFormats())
    {
        juce::StringArray ofThisFormat;

        for (const auto& file : files)
            if (format->canScanForPlugins() && format->fileMightContainThisPluginType (file))
                ofThisFormat.add (file);

        if (! ofThisFormat.isEmpty())
        {
            scanFor (*format, ofThisFormat);
            return;
        }
    }
}
