/*
 * Shows a hosted plug-in's editor in an always-on-top window and keeps a rectangle for each
 * plug-in in an XML file. showPluginWindow() creates or swaps the editor, restores the saved
 * rectangle or centres the window on the main editor, and then hands keyboard focus back. A null
 * instance or the close button detaches the editor and hides the window. Bounds are stored on a
 * resize and before a detach under currentPluginId, but not while positioning is set. On Windows a
 * keyboard hook helps route the keys; elsewhere a short settling period returns focus that moves
 * into the window.
 */
#include "KSPluginWindow.h"

#include "model/KSStorage.h"
#include "model/sequencer/KSCheckedXml.h"

namespace
{
constexpr const char* rootTag = "PluginWindowBounds";
constexpr const char* pluginTag = "Plugin";

bool isPluginElementFor (const juce::XmlElement& element, const juce::String& id)
{
    // The tag matches in any letter case, the id only exactly.
    return element.getTagName().equalsIgnoreCase (pluginTag) && element.getStringAttribute ("id") == id;
}

/** The document when the file holds one of ours; nothing for a file that is not there. */
enum class Read
{
    missing,
    refused,
    read
};

// document is filled only for Read::read. Otherwise it stays as the caller passed it, and store()
// relies on that to find it null for a missing file.
Read readDocument (const juce::File& file, std::unique_ptr<juce::XmlElement>& document)
{
    if (! file.exists())
        return Read::missing;

    // Something that exists at the path but is no file, such as a folder, is refused rather than
    // taken as missing.
    if (! file.existsAsFile())
        return Read::refused;

    auto xml = KSCheckedXml::parseFile (file);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
        return Read::refused;

    document = std::move (xml);
    return Read::read;
}

/** How long after a show or a close focus that moves into the window, or to nothing, is handed
    back: the hosted editor asks for it when the X server has mapped it, a window manager when
    it activates the window, and the server drops it when the window it was on is unmapped. */
constexpr juce::uint32 focusSettleMs = 1000;

bool isStandalone()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

// Climbs to the first component with a native window. A frame whose size is not known yet counts
// as no frame, and so does a component that is not on the desktop.
juce::BorderSize<int> nativeFrameOf (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (auto* peer = c->getPeer())
        {
            if (const auto frame = peer->getFrameSizeIfPresent())
                return *frame;

            return {};
        }
    }

    return {};
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> KSPluginWindowBounds::load (const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> document;

    // A missing and a refused file both give an empty root element, so the caller never gets null.
    // The difference matters only to store().
    if (readDocument (file, document) == Read::read)
        return document;

    return std::make_unique<juce::XmlElement> (rootTag);
}

std::optional<juce::Rectangle<int>> KSPluginWindowBounds::find (const juce::XmlElement& document, const juce::String& id)
{
    for (auto* child : document.getChildIterator())
    {
        if (! isPluginElementFor (*child, id))
            continue;

        // Missing or non-numeric text reads as 0, so a damaged entry fails the size test and the
        // search goes on to a later one with the same id. x and y are not tested: displays to the
        // left of or above the main one have negative coordinates.
        const auto w = child->getStringAttribute ("w").getIntValue();
        const auto h = child->getStringAttribute ("h").getIntValue();

        if (w >= 1 && h >= 1)
            return juce::Rectangle<int> (child->getStringAttribute ("x").getIntValue(), child->getStringAttribute ("y").getIntValue(), w, h);
    }

    return std::nullopt;
}

void KSPluginWindowBounds::put (juce::XmlElement& document, const juce::String& id, juce::Rectangle<int> bounds)
{
    juce::XmlElement* element = nullptr;

    // Rewrites the first entry with this id. find() also takes the first usable one, so a new
    // rectangle of at least 1 x 1 wins over later duplicates. Entries of other plug-ins are left
    // alone.
    for (auto* child : document.getChildIterator())
    {
        if (isPluginElementFor (*child, id))
        {
            element = child;
            break;
        }
    }

    if (element == nullptr)
        element = document.createNewChildElement (pluginTag);

    element->setAttribute ("id", id);
    element->setAttribute ("x", bounds.getX());
    element->setAttribute ("y", bounds.getY());
    element->setAttribute ("w", bounds.getWidth());
    element->setAttribute ("h", bounds.getHeight());
}

bool KSPluginWindowBounds::store (const juce::File& file, const juce::String& id, juce::Rectangle<int> bounds)
{
    std::unique_ptr<juce::XmlElement> document;

    // A file that is there but not readable as ours stays: rewriting it would replace what
    // it holds with this one entry.
    if (readDocument (file, document) == Read::refused)
        return false;

    if (document == nullptr)
        document = std::make_unique<juce::XmlElement> (rootTag);

    put (*document, id, bounds);

    // This also succeeds when the folder is already there.
    if (! file.getParentDirectory().createDirectory())
        return false;

    // The old file stays as it is until the complete new one replaces it.
    const juce::TemporaryFile temporary (file);

    {
        // The inner scope closes the stream before the temporary file replaces the target; Windows
        // does not let an open file be moved.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        document->writeTo (out, {});
        // Buffered data is written out here, so a full disk shows in the status tested next. On an
        // early return the TemporaryFile deletes the partial file.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::File KSPluginWindowBounds::defaultFile()
{
    return KSStorage::getInstance().applicationDataFolder.getChildFile (fileName);
}

//==============================================================================
juce::ComponentBoundsConstrainer* KSPluginWindow::DecoratorConstrainer::getWrappedConstrainer() const
{
    // Looked up at every call because the editor changes with the plug-in. The result is null
    // without an editor, or when the editor has no constrainer.
    if (auto* editor = window.currentEditor.get())
        return editor->getConstrainer();

    return nullptr;
}

juce::BorderSize<int> KSPluginWindow::DecoratorConstrainer::getAdditionalBorder() const
{
    // The hosted editor's limits are about its own area, so everything around it is added up: a 28
    // pixel title bar over a 1 pixel content border gives a top of 29.
    const auto frame = nativeFrameOf (window);
    const auto content = window.getContentComponentBorder();
    return { frame.getTop() + content.getTop(), frame.getLeft() + content.getLeft(), frame.getBottom() + content.getBottom(), frame.getRight() + content.getRight() };
}

//==============================================================================
KSPluginWindow::KSPluginWindow (juce::AudioProcessorEditor* editor, juce::File file)
    : juce::DocumentWindow ("Plugin", juce::Colours::lightgrey, juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true)
    , mainEditor (editor)
    , boundsFile (std::move (file))
{
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (false);
    setResizable (true, false);
    setConstrainer (&constrainer);
    addComponentListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KSPluginWindow::~KSPluginWindow()
{
    // Focus callbacks stop first, since taking the editor apart can move the focus. The bounds are
    // saved while editor and id are still set, and the component listener goes before the detach,
    // so a resize caused by it is not reported here.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    saveCurrentWindowBounds();
    removeComponentListener (this);
    detachCurrentEditor();
}

int KSPluginWindow::getDesktopWindowStyleFlags() const
{
#if JUCE_WINDOWS
    // A tool window: no task-bar entry of its own.
    return juce::DocumentWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses | juce::ComponentPeer::windowIsTemporary;
#else
    // Asks the native window not to catch key presses, so that they stay available to the host or
    // the main editor.
    return juce::DocumentWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses;
#endif
}

void KSPluginWindow::saveCurrentWindowBounds()
{
    // Without an id there is no entry to write to, and a hidden or empty window has no rectangle
    // worth restoring.
    if (positioning || currentPluginId.isEmpty() || ! isVisible() || getWidth() <= 0 || getHeight() <= 0)
        return;

    KSPluginWindowBounds::store (boundsFile, currentPluginId, getBounds());
}

void KSPluginWindow::detachCurrentEditor()
{
#if JUCE_WINDOWS
    releaseKeyboardHook();
#endif
    // Runs first, while id, visibility and size still belong to the old plug-in.
    saveCurrentWindowBounds();

    if (currentEditor != nullptr)
    {
        // The window does not own its content, so it must let go of the editor before the editor
        // is deleted.
        if (getContentComponent() == currentEditor.get())
            clearContentComponent();

        // JUCE expects the processor to hear of this before its editor is destroyed; otherwise it
        // would keep a pointer to a deleted editor.
        if (currentInstance != nullptr)
            currentInstance->editorBeingDeleted (currentEditor.get());

        currentEditor.reset();
    }

    // With the pointer cleared, a later plug-in that happens to get the same address is not
    // mistaken for this one.
    currentInstance = nullptr;
    currentPluginId = {};
    focusSettlesAt = 0;
    setConstrainer (nullptr);
#if JUCE_WINDOWS
    hookClient.state.clear();
#endif
}

void KSPluginWindow::closeButtonPressed()
{
#if JUCE_WINDOWS
    releaseKeyboardHook();
#endif
    // Noted before the editor goes, because deleting it can move the focus.
    rememberFocusOutside();
    saveCurrentWindowBounds();
    detachCurrentEditor();
    setVisible (false);
    restoreOstrelKeyboardFocus();
    // Has to follow the detach, which sets focusSettlesAt to 0.
    settleFocus();
}

void KSPluginWindow::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // A move alone is not stored here; the new position is saved with the next resize or when the
    // editor is detached.
    if (&component == this && wasResized)
        saveCurrentWindowBounds();
}

void KSPluginWindow::globalFocusChanged (juce::Component* focused)
{
    // Focus lost to nothing counts too: the X server hands it to no window of ours when the
    // one it was on is unmapped, or the hosted editor's own window took it.
    if (focusSettlesAt == 0 || (focused != nullptr && ! isParentOf (focused)))
        return;

    // No timer ends the period: the first relevant focus change after the deadline switches it
    // off.
    if (juce::Time::getMillisecondCounter() > focusSettlesAt)
    {
        focusSettlesAt = 0;
        return;
    }

    // The grab causes a focus change of its own, but its target lies outside this window, so the
    // test above stops it from going round again.
    restoreOstrelKeyboardFocus();
}

void KSPluginWindow::settleFocus()
{
#if ! JUCE_WINDOWS
    // With the counter at 5000 the period ends at 6000. A sum that wraps round to 0 becomes 1,
    // because 0 means that no period is running.
    focusSettlesAt = juce::jmax (juce::uint32 (1), juce::Time::getMillisecondCounter() + focusSettleMs);
#endif
}

void KSPluginWindow::rememberFocusOutside()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // Focus inside this window, or none at all, keeps the component remembered earlier, so showing
    // the window again while it has the focus does not lose the way back.
    if (focused != nullptr && focused != this && ! isParentOf (focused))
        focusBeforeShow = focused;
}

void KSPluginWindow::restoreOstrelKeyboardFocus()
{
    // The standalone hands focus to its editor. A plug-in leaves focus where the host had it;
    // on Linux a hosted VST3 editor is an XEmbed window that takes focus when it appears, so
    // focus goes back to where it was before the window showed.
    juce::Component* target = isStandalone() ? mainEditor : focusBeforeShow.getComponent();

    if (target == nullptr)
        return;

    if (target->isShowing())
        target->grabKeyboardFocus();

    // Grabs a second time from the message queue, as showing or hiding a window can still move the
    // focus after this call. The target may be deleted in between, hence the safe pointer.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (target)]
                                     {
                                         if (safe != nullptr && safe->isShowing())
                                             safe->grabKeyboardFocus(); });
}

void KSPluginWindow::placeCentred (int width, int height, juce::Rectangle<int> reference, juce::Rectangle<int> area)
{
    // Puts the window's centre on the reference's centre and then limits it to the area. A width
    // of 400 over a reference at x = 100 that is 1000 wide gives 100 + 500 - 200 = 400. A window
    // larger than the area starts at its left or top edge, since jlimit needs a lower limit that
    // is not above the upper one.
    const auto x = area.getWidth() < width ? area.getX()
                                           : juce::jlimit (area.getX(), area.getRight() - width, reference.getX() + reference.getWidth() / 2 - width / 2);
    const auto y = area.getHeight() < height ? area.getY()
                                             : juce::jlimit (area.getY(), area.getBottom() - height, reference.getY() + reference.getHeight() / 2 - height / 2);
    setBounds (x, y, width, height);
}

void KSPluginWindow::showPluginWindow (juce::AudioPluginInstance* instance)
{
    // Null passes even without a desktop, because it is the request to let go of the old editor.
    if (instance != nullptr && ! canShowWindows())
        return;

    rememberFocusOutside();

    if (instance == nullptr)
    {
#if JUCE_WINDOWS
        releaseKeyboardHook();
#endif
        // Read before the window is hidden; one that was not showing needs no settling period.
        const auto wasShowing = isVisible();
        detachCurrentEditor();
        setVisible (false);
        restoreOstrelKeyboardFocus();

        if (wasShowing)
            settleFocus();

        return;
    }

    // The same instance keeps its editor, so a repeated call just places the window again and
    // brings it to the front.
    if (instance != currentInstance)
        detachCurrentEditor();

#if JUCE_WINDOWS
    // Comes after the detach, which clears hookClient.state.
    if (auto* peer = getPeer())
        KSKeyboardRouting::rememberForegroundWindow (KSKeyboardRouting::systemApi(), hookClient.state, peer->getNativeHandle());
#endif

    currentInstance = instance;

    juce::PluginDescription description;
    instance->fillInPluginDescription (description);
    currentPluginId = description.createIdentifierString();

    // The name stands in as the key. If that is empty too, nothing is stored for this plug-in.
    if (currentPluginId.isEmpty())
        currentPluginId = instance->getName();

    if (currentEditor == nullptr)
        currentEditor.reset (instance->createEditorIfNeeded());

    // No editor could be made, so the window stays hidden. A later call for the same instance
    // tries again.
    if (currentEditor == nullptr)
    {
        setVisible (false);
        return;
    }

    setName (instance->getName());
    // The sizes set from here on are provisional. Without this flag the resize callback would
    // store them over the saved rectangle before find() reads it below.
    positioning = true;
    setResizable (currentEditor->isResizable(), false);
    setConstrainer (&constrainer);
    setContentNonOwned (currentEditor.get(), true);

    const auto content = getContentComponentBorder();
    // An editor that reports 0 x 0 still gets a content area of 1 x 1.
    setSize (juce::jmax (currentEditor->getWidth(), 1) + content.getLeftAndRight(), juce::jmax (currentEditor->getHeight(), 1) + content.getTopAndBottom());

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* mainDisplay = displays.getPrimaryDisplay();
    const auto mainArea = mainDisplay != nullptr ? mainDisplay->userArea : juce::Rectangle<int>();
    // The window is centred on the main editor while that is showing, otherwise on the primary
    // display, and is then kept on the display that holds this reference.
    const auto reference = mainEditor != nullptr && mainEditor->isShowing() ? mainEditor->getScreenBounds() : mainArea;
    const auto* referenceDisplay = displays.getDisplayForRect (reference);

    if (referenceDisplay == nullptr)
        referenceDisplay = mainDisplay;

    const auto area = referenceDisplay != nullptr ? referenceDisplay->userArea : mainArea;
    const auto saved = KSPluginWindowBounds::find (*KSPluginWindowBounds::load (boundsFile), currentPluginId);

    if (saved.has_value())
    {
        const auto* display = displays.getDisplayForRect (*saved);

        if (display == nullptr)
            display = referenceDisplay;

        const auto user = display != nullptr ? display->userArea : mainArea;
        // Displays may have changed since the rectangle was saved, so it is first shrunk to the
        // user area and then pushed inside: x = 1800 with a width of 400 on an area from 0 to 1920
        // becomes 1520. Shrinking first keeps the limits for jlimit in order.
        const auto w = juce::jmin (saved->getWidth(), user.getWidth());
        const auto h = juce::jmin (saved->getHeight(), user.getHeight());
        setBounds (juce::jlimit (user.getX(), user.getRight() - w, saved->getX()), juce::jlimit (user.getY(), user.getBottom() - h, saved->getY()), w, h);
        setVisible (true);
    }
    else
    {
        placeCentred (getWidth(), getHeight(), reference, area);
        setVisible (true);

        if (auto* peer = getPeer())
        {
            // The native frame may be known only once the window is on screen, so it is centred a
            // second time with the frame included: a 600 x 400 editor under a 30 pixel title bar
            // is placed as 600 x 430.
            if (const auto frame = peer->getFrameSizeIfPresent())
                placeCentred (juce::jmax (currentEditor->getWidth(), 1) + frame->getLeftAndRight(),
                              juce::jmax (currentEditor->getHeight(), 1) + frame->getTopAndBottom(),
                              reference,
                              area);
        }
    }

    // From here on, resizes by the user are stored again.
    positioning = false;
    setAlwaysOnTop (true);
    toFront (false);
#if JUCE_WINDOWS
    routeFocusAndServeHook();
#else
    restoreOstrelKeyboardFocus();
    settleFocus();
#endif
}

#if JUCE_WINDOWS
namespace
{
// Null for a missing component and for one without a native window.
void* nativeHandleOf (const juce::Component* component)
{
    if (component != nullptr)
        if (auto* peer = component->getPeer())
            return peer->getNativeHandle();

    return nullptr;
}
} // namespace

KSKeyboardRouting::WindowHandles KSPluginWindow::HookClient::routingHandles()
{
    return { nativeHandleOf (&window), window.isVisible(), nativeHandleOf (window.mainEditor) };
}

KSKeyboardRouting::Deliverable KSPluginWindow::HookClient::routingDeliverable()
{
    return isStandalone() ? KSKeyboardRouting::Deliverable::standalone : KSKeyboardRouting::Deliverable::plugin;
}

void KSPluginWindow::HookClient::postSpacePressed()
{
    // Takes a copy of the callback and runs it later from the message queue, so the hook's
    // handling of the key does not wait for the playback change.
    if (auto toggle = window.onSpacePressed)
        juce::MessageManager::callAsync (std::move (toggle));
}

void KSPluginWindow::reassertWindowOrder()
{
    auto& system = KSKeyboardRouting::systemApi();
    auto* editorHandle = nativeHandleOf (mainEditor);

    // The plug-in window is raised without being activated, then the native focus goes to the main
    // editor's window, and then JUCE's focus goes to the editor within it.
    KSKeyboardRouting::makeTopmostWithoutActivation (system, nativeHandleOf (this));
    KSKeyboardRouting::focusMainEditor (system, editorHandle);

    if (mainEditor != nullptr && mainEditor->isShowing())
        mainEditor->grabKeyboardFocus();

    KSKeyboardRouting::rememberMainEditorWindow (system, hookClient.state, editorHandle);
}

void KSPluginWindow::routeFocusAndServeHook()
{
    reassertWindowOrder();

    // The system may still reorder and activate windows after the show: once more when the
    // queue has run, and once after 75 ms.
    const auto again = [safe = juce::Component::SafePointer<KSPluginWindow> (this)]
    {
        if (safe != nullptr && safe->isShowing())
            safe->reassertWindowOrder();
    };
    juce::MessageManager::callAsync (again);
    juce::Timer::callAfterDelay (75, again);

    // The hook refers to hookClient until releaseKeyboardHook() is called. detachCurrentEditor()
    // does that first, and the destructor goes through it, so the client is released before it is
    // destroyed.
    KSKeyboardRouting::moduleKeyboardHook().serve (hookClient);
}

void KSPluginWindow::releaseKeyboardHook()
{
    KSKeyboardRouting::moduleKeyboardHook().release (hookClient);
}
#endif
