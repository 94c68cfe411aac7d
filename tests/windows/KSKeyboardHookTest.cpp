// The plug-in window's low-level keyboard hook on the real system (under wine here): keys are
// typed with xdotool on the X display, wine's X11 driver turns them into keyboard input, and
// the system calls the hook the plug-in window installed. The hosted editor is an in-process
// instance whose editor holds a native child window, as a hosted plug-in's editor does.
#include "ui/instrument/KSPluginWindow.h"
#include "ui/windows/KSKeyboardRouting.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

#include <functional>
#include <map>
#include <vector>

namespace
{
/** The keyboard messages one native window receives, by replacing its window procedure. */
class KeyRecorder
{
public:
    struct Message
    {
        UINT message;
        WPARAM key;
        LPARAM lParam;
    };

    explicit KeyRecorder (HWND w)
        : window (w)
    {
        recorders()[window] = this;
        previous = reinterpret_cast<WNDPROC> (::SetWindowLongPtrW (window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (&record)));
    }

    ~KeyRecorder()
    {
        ::SetWindowLongPtrW (window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (previous));
        recorders().erase (window);
    }

    int count (UINT message, WPARAM key) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += (m.message == message && m.key == key) ? 1 : 0;
        return n;
    }

    std::vector<Message> messages;

private:
    static std::map<HWND, KeyRecorder*>& recorders()
    {
        static std::map<HWND, KeyRecorder*> all;
        return all;
    }

    static LRESULT CALLBACK record (HWND h, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = recorders().at (h);

        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP)
            self->messages.push_back ({ message, wParam, lParam });

        return ::CallWindowProcW (self->previous, h, message, wParam, lParam);
    }

    HWND window;
    WNDPROC previous = nullptr;
};

HWND handleOf (juce::Component& c)
{
    return static_cast<HWND> (c.getPeer()->getNativeHandle());
}

/** Types the keys (xdotool's names) into the native window's X window, focusing it first.
    Wine starts a host program but hands back no process handle: the caller waits for the
    keys' effect instead. */
void typeInto (HWND window, const juce::String& keys)
{
    const auto xWindow = reinterpret_cast<ULONG_PTR> (::GetPropA (::GetAncestor (window, GA_ROOT), "__wine_x11_whole_window"));
    ASSERT_NE (xWindow, 0u) << "no X window: not running under wine's X11 driver";

    const auto command = "Z:\\usr\\bin\\xdotool windowfocus --sync " + juce::String ((juce::uint64) xWindow) + " key --delay 30 " + keys;
    std::wstring line (command.toWideCharPointer());
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    ASSERT_TRUE (::CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) << "xdotool did not start";

    if (process.hProcess != nullptr)
        ::CloseHandle (process.hProcess);
    if (process.hThread != nullptr)
        ::CloseHandle (process.hThread);
}

/** Runs the message loop (the hook is called on this thread) until done or 5 seconds. */
bool pumpUntil (const std::function<bool()>& done, int milliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A hosted plug-in's editor: a native child window inside the plug-in window, made once the
    editor is on a window of its own. */
struct NativeChildEditor final : juce::AudioProcessorEditor
{
    explicit NativeChildEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        setSize (320, 200);
        inner.setSize (320, 200);
    }

    ~NativeChildEditor() override { inner.removeFromDesktop(); }

    void parentHierarchyChanged() override
    {
        if (auto* peer = getPeer(); peer != nullptr && ! inner.isOnDesktop())
        {
            inner.addToDesktop (0, peer->getNativeHandle());
            inner.setVisible (true);
        }
    }

    juce::Component inner;
};

/** The smallest instrument with an editor. */
struct EditorInstrument final : juce::AudioPluginInstance
{
    const juce::String getName() const override { return "KS Hook Instrument"; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "Internal";
        d.fileOrIdentifier = "ks-hook-instrument";
        d.uniqueId = 0x4b53484b;
        d.isInstrument = true;
    }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new NativeChildEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** The program's editor inside the host's main window. */
struct MainEditor final : juce::AudioProcessorEditor
{
    explicit MainEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        setWantsKeyboardFocus (true);
        setSize (400, 300);
    }
};

/** The host's process: its main window with the program's editor, a window with a text field,
    and the plug-in window showing the instrument's editor. */
struct HookRig
{
    HookRig()
    {
        hostWindow.setUsingNativeTitleBar (true);
        hostWindow.setContentNonOwned (&mainEditor, true);
        hostWindow.setTopLeftPosition (40, 40);
        hostWindow.setVisible (true);

        textWindow.setUsingNativeTitleBar (true);
        textField.setSize (300, 40);
        textWindow.setContentNonOwned (&textField, true);
        textWindow.setTopLeftPosition (700, 40);
        textWindow.setVisible (true);
        pump (200);

        pluginWindow.showPluginWindow (&instrument);
        pump (300); // the window order is reasserted after 75 ms
    }

    ~HookRig()
    {
        pluginWindow.showPluginWindow (nullptr);
        boundsFolder.deleteRecursively();
    }

    NativeChildEditor* pluginEditor() { return dynamic_cast<NativeChildEditor*> (pluginWindow.getCurrentEditor()); }

    /** As when the user clicks into the hosted editor. */
    HWND focusPluginEditor()
    {
        auto* child = handleOf (pluginEditor()->inner);
        ::SetForegroundWindow (handleOf (pluginWindow));
        ::SetFocus (child);
        pump (50);
        return child;
    }

    EditorInstrument hostProcessor, instrument;
    MainEditor mainEditor { hostProcessor };
    juce::DocumentWindow hostWindow { "KS Host", juce::Colours::darkgrey, juce::DocumentWindow::closeButton };
    juce::TextEditor textField;
    juce::DocumentWindow textWindow { "KS Text", juce::Colours::darkgrey, juce::DocumentWindow::closeButton };
    juce::File boundsFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-hook", "");
    KSPluginWindow pluginWindow { &mainEditor, boundsFolder.getChildFile (KSPluginWindowBounds::fileName) };
};
} // namespace

TEST (KSKeyboardHook, aSpaceInTheHostedEditorGoesToTheHostWindowOtherKeysAndOtherWindowsKeepTheirs)
{
    HookRig rig;
    auto& hook = KSKeyboardRouting::moduleKeyboardHook();
    ASSERT_NE (hook.installedHook(), nullptr) << "showing the plug-in window installs the hook";
    ASSERT_NE (rig.pluginEditor(), nullptr);

    KeyRecorder host (handleOf (rig.hostWindow));
    KeyRecorder editor (handleOf (rig.pluginEditor()->inner));

    // A space typed into the hosted editor: taken there, posted to the host's window.
    typeInto (rig.focusPluginEditor(), "space");
    EXPECT_TRUE (pumpUntil ([&]
                            { return host.count (WM_KEYUP, VK_SPACE) == 1; }))
        << "the release reaches the host's window";
    pump (200);
    EXPECT_EQ (host.count (WM_KEYDOWN, VK_SPACE), 1);
    ASSERT_FALSE (host.messages.empty());
    EXPECT_EQ (host.messages.front().lParam & 0xffff, 1) << "a press, repeat count 1";
    EXPECT_EQ ((host.messages.front().lParam >> 16) & 0xff, (LPARAM) ::MapVirtualKeyW (VK_SPACE, MAPVK_VK_TO_VSC));
    EXPECT_EQ (editor.count (WM_KEYDOWN, VK_SPACE), 0);
    EXPECT_EQ (editor.count (WM_CHAR, ' '), 0);

    // Other keys reach the hosted editor unchanged.
    typeInto (rig.focusPluginEditor(), "a");
    // The release too, before the focus moves on: a key still down would go to the next window.
    EXPECT_TRUE (pumpUntil ([&]
                            { return editor.count (WM_CHAR, 'a') == 1 && editor.count (WM_KEYUP, 'A') == 1; }));
    EXPECT_EQ (editor.count (WM_KEYDOWN, 'A'), 1);
    EXPECT_EQ (host.count (WM_KEYDOWN, 'A'), 0);

    // A space typed into another window of the host's process reaches it unchanged.
    ::SetForegroundWindow (handleOf (rig.textWindow));
    rig.textField.grabKeyboardFocus();
    pump (50);
    typeInto (handleOf (rig.textWindow), "b space c");
    EXPECT_TRUE (pumpUntil ([&]
                            { return rig.textField.getText() == "b c"; }))
        << "the text field holds '" << rig.textField.getText() << "'";
    EXPECT_EQ (host.count (WM_KEYDOWN, VK_SPACE), 1) << "nothing more was forwarded";

    // Showing nothing removes the hook.
    rig.pluginWindow.showPluginWindow (nullptr);
    EXPECT_EQ (hook.installedHook(), nullptr);
    EXPECT_EQ (hook.servedClient(), nullptr);
}

TEST (KSKeyboardHook, inTheStandaloneASpaceInTheHostedEditorTogglesPlaybackOncePerPress)
{
    const juce::ScopedValueSetter<juce::AudioProcessor::WrapperType> standalone (juce::PluginHostType::jucePlugInClientCurrentWrapperType,
                                                                               juce::AudioProcessor::wrapperType_Standalone);
    HookRig rig;
    int toggles = 0;
    rig.pluginWindow.onSpacePressed = [&]
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        ++toggles;
    };
    KeyRecorder host (handleOf (rig.hostWindow));
    KeyRecorder editor (handleOf (rig.pluginEditor()->inner));

    typeInto (rig.focusPluginEditor(), "space space");
    EXPECT_TRUE (pumpUntil ([&]
                            { return toggles == 2; }))
        << toggles << " toggles";
    pump (200);
    EXPECT_EQ (toggles, 2);
    EXPECT_EQ (editor.count (WM_KEYDOWN, VK_SPACE), 0);
    EXPECT_EQ (host.count (WM_KEYDOWN, VK_SPACE), 0) << "the standalone forwards nothing";
}

TEST (KSKeyboardHook, aSpaceTypedWhereTheHostedEditorShowsACaretReachesTheEditor)
{
    HookRig rig;
    ASSERT_NE (rig.pluginEditor(), nullptr);
    KeyRecorder host (handleOf (rig.hostWindow));
    KeyRecorder editor (handleOf (rig.pluginEditor()->inner));

    // A text field of the hosted editor shows the system caret while it is edited.
    const auto child = rig.focusPluginEditor();
    ASSERT_TRUE (::CreateCaret (child, nullptr, 1, 12));
    typeInto (child, "space");
    EXPECT_TRUE (pumpUntil ([&]
                            { return editor.count (WM_KEYUP, VK_SPACE) == 1; }))
        << "the release reaches the hosted editor";
    EXPECT_EQ (editor.count (WM_KEYDOWN, VK_SPACE), 1);
    EXPECT_EQ (host.count (WM_KEYDOWN, VK_SPACE), 0) << "nothing is forwarded";

    // Without the caret the next space is the host's again.
    ::DestroyCaret();
    typeInto (child, "space");
    EXPECT_TRUE (pumpUntil ([&]
                            { return host.count (WM_KEYUP, VK_SPACE) == 1; }));
    EXPECT_EQ (host.count (WM_KEYDOWN, VK_SPACE), 1);
    EXPECT_EQ (editor.count (WM_KEYDOWN, VK_SPACE), 1);
}
