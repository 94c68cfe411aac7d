#pragma once

#include "JuceCompat.h"

#if JUCE_WINDOWS
    #include "ui/windows/KSKeyboardRouting.h"
#endif

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

//==============================================================================
/**
    The rectangles of the plug-in window, one per plug-in identifier, in the file
    "plugin-window-bounds.ksx" of the storage folder:

        <PluginWindowBounds>
          <Plugin id="..." x="..." y="..." w="..." h="..."/>
        </PluginWindowBounds>

    A missing, damaged or foreign file reads as empty. A file that exists but cannot be read is
    never overwritten (save refuses it, so nothing the user had is replaced by one entry), and
    a save replaces the file only with a completely written new one.

    No state; message thread.
*/
namespace KSPluginWindowBounds
{
constexpr const char* fileName = "plugin-window-bounds.ksx";

/** The document of the file, or an empty "PluginWindowBounds" when it has none. */
std::unique_ptr<juce::XmlElement> load (const juce::File& file);

/** The first "Plugin" child with exactly this id and a width and height of at least 1. */
std::optional<juce::Rectangle<int>> find (const juce::XmlElement& document, const juce::String& id);

/** Sets the rectangle on the first "Plugin" child with this id, appending one if none. */
void put (juce::XmlElement& document, const juce::String& id, juce::Rectangle<int> bounds);

/** load, put, then an atomic rewrite. False (the file untouched) when the file exists but
    cannot be read, or when the write fails.
*/
bool store (const juce::File& file, const juce::String& id, juce::Rectangle<int> bounds);

/** The file in the process's storage folder. */
juce::File defaultFile();
} // namespace KSPluginWindowBounds

//==============================================================================
/**
    The desktop window that shows the hosted instrument plug-in's editor. It floats above the
    program's editor, never takes keyboard focus, remembers its rectangle per plug-in (see
    KSPluginWindowBounds) and, in the standalone application, hands keyboard focus back to the
    program's editor; in a plug-in, focus goes back to where it was before the window showed,
    also when the hosted editor or a window manager takes it shortly after the show.
    On Windows a show ends instead with the window on top without activation, the focus handed
    to the program's editor, and the module's keyboard hook serving the window, which keeps
    space away from the hosted editor (KSKeyboardRouting).

    It owns the editor it shows and deletes it (telling the instance first) before the
    instance can go: the owner calls showPluginWindow (nullptr) when the instrument is about
    to change, and the destructor detaches whatever is still shown.

    Message thread only.
*/
class KSPluginWindow : public juce::DocumentWindow, private juce::ComponentListener, private juce::FocusChangeListener
{
public:
    /** mainEditor: the program's editor (may be null); boundsFile: where rectangles go. */
    explicit KSPluginWindow (juce::AudioProcessorEditor* mainEditor, juce::File boundsFile = KSPluginWindowBounds::defaultFile());
    ~KSPluginWindow() override;

    /** Set by the instrument slot; run by a keyboard hook where the platform has one. */
    std::function<void()> onSpacePressed;

    /** Shows the instance's editor at its remembered place (null: hides and shows nothing).
        Where no window can show (canShowWindows), an instance changes nothing: no editor is
        made and the window stays as it is.
    */
    void showPluginWindow (juce::AudioPluginInstance* instance);

    /** Whether the process has a desktop to put windows on: false on Linux without an X
        display (a host that renders headless), where JUCE's hosted editors end the process
        when they are attached to a window.
    */
    static bool canShowWindows();

    void saveCurrentWindowBounds();
    void detachCurrentEditor();
    void restoreOstrelKeyboardFocus();

    int getDesktopWindowStyleFlags() const override;
    void closeButtonPressed() override;

    juce::AudioPluginInstance* getCurrentInstance() const noexcept { return currentInstance; }
    juce::AudioProcessorEditor* getCurrentEditor() const noexcept { return currentEditor.get(); }
    const juce::String& getCurrentPluginId() const noexcept { return currentPluginId; }

private:
    /** The plug-in editor's own limits, applied to the editor inside the window's frame. */
    class DecoratorConstrainer : public KSJuceCompat::BorderedComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (KSPluginWindow& w)
            : window (w)
        {
        }

        juce::ComponentBoundsConstrainer* getWrappedConstrainer() const override;
        juce::BorderSize<int> getAdditionalBorder() const override;

    private:
        KSPluginWindow& window;
    };

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    /** Within focusSettleMs of a show or a close, focus that lands inside this window or on
        nothing goes back (restoreOstrelKeyboardFocus): on Linux the hosted editor's XEmbed
        window asks for the focus once it is mapped, a window manager focuses a newly mapped
        window, and the X server moves the focus off a window that is unmapped, all after the
        call has returned.
    */
    void globalFocusChanged (juce::Component* focused) override;
    /** Starts the period in which globalFocusChanged hands focus back (not on Windows, where
        the keyboard routing owns the focus). */
    void settleFocus();

    /** Notes the focused component when it lies outside this window (plug-ins give it back). */
    void rememberFocusOutside();

    /** Centres the window of the given size over reference, inside area. */
    void placeCentred (int width, int height, juce::Rectangle<int> reference, juce::Rectangle<int> area);

    juce::AudioProcessorEditor* mainEditor = nullptr;
    juce::AudioPluginInstance* currentInstance = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> currentEditor;
    juce::String currentPluginId;
    bool positioning = false;
    DecoratorConstrainer constrainer { *this };
    const juce::File boundsFile;
    juce::Component::SafePointer<juce::Component> focusBeforeShow;
    /** Until when (juce::Time::getMillisecondCounter) globalFocusChanged hands focus back; 0
        when the window is not settling after a show or a close.
    */
    juce::uint32 focusSettlesAt = 0;

#if JUCE_WINDOWS
    /** The window as the module's keyboard hook serves it: its handles, the remembered
        windows and the space-key-down flag (cleared when the editor detaches). */
    struct HookClient final : KSKeyboardRouting::HookClient
    {
        explicit HookClient (KSPluginWindow& w)
            : window (w)
        {
        }

        KSKeyboardRouting::WindowHandles routingHandles() override;
        KSKeyboardRouting::WindowState& routingState() override { return state; }
        KSKeyboardRouting::Deliverable routingDeliverable() override;
        void postSpacePressed() override;

        KSPluginWindow& window;
        KSKeyboardRouting::WindowState state;
    };

    HookClient hookClient { *this };

    /** After a show: on top without activation, the focus to the program's editor, that
        editor's window as the target of forwarded keys, then the hook. */
    void routeFocusAndServeHook();
    /** The window order and the focus again, after the system has settled the show. */
    void reassertWindowOrder();
    void releaseKeyboardHook();
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPluginWindow)
};
