// The Windows seams against the real system (under wine here): the border colour call made
// for a real desktop window, and the real user32 answers the keyboard routing relies on.
#include "ui/look/KSLook.h"
#include "ui/windows/KSKeyboardRouting.h"
#include "ui/windows/KSWindowBorder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace
{
/** Passes every call on to the system's setter and keeps its arguments. */
struct RecordingSystemSetter final : KSWindowBorder::AttributeSetter
{
    // One forwarded call. The value is stored as the number it pointed to, not as the pointer, so
    // it can still be compared after the call has returned.
    struct Call
    {
        void* handle;
        std::uint32_t attribute, value, size;
    };
    std::vector<Call> calls;

    void setWindowAttribute (void* handle, std::uint32_t attribute, const void* value, std::uint32_t size) override
    {
        std::uint32_t v = 0;
        // Copies four bytes whatever size says, so value must point to at least four. The size
        // goes into the record unchanged and is checked by the test.
        std::memcpy (&v, value, sizeof (v));
        calls.push_back ({ handle, attribute, v, size });
        KSWindowBorder::systemAttributeSetter().setWindowAttribute (handle, attribute, value, size);
    }
};
} // namespace

TEST (KSWindowsPlatform, colourstheBorderOfAHiddenAndThenAShownDesktopWindow)
{
    juce::DocumentWindow window ("border", KSColours::editorBackground, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar (true);
    window.setSize (320, 200);
    window.addToDesktop();
    ASSERT_NE (window.getPeer(), nullptr);
    void* const handle = window.getPeer()->getNativeHandle();
    ASSERT_NE (handle, nullptr);

    RecordingSystemSetter setter;
    // The count of two below holds only if apply reaches the setter for a window that is not yet
    // visible as well.
    KSWindowBorder::apply (window, KSColours::editorBackground, setter); // still hidden
    window.setVisible (true);
    KSWindowBorder::apply (window, KSColours::editorBackground, setter);

    ASSERT_EQ (setter.calls.size(), 2u);
    for (const auto& call : setter.calls)
    {
        EXPECT_EQ (call.handle, handle);
        EXPECT_EQ (call.attribute, 34u);
        // A Windows COLORREF is laid out as 0x00bbggrr, so this is red 0x1c, green 0x1d, blue
        // 0x25: the RGB colour 1c1d25 with its bytes reversed.
        EXPECT_EQ (call.value, 0x00251d1cu);
        EXPECT_EQ (call.size, 4u);
    }

    // A component inside the window uses the window's native handle.
    juce::Component child;
    window.setContentNonOwned (&child, false);
    // Drops the two earlier calls so that the count below is the child's alone.
    setter.calls.clear();
    KSWindowBorder::apply (child, KSColours::editorBackground, setter);
    // Ends the test on a wrong count, because the next line reads the first element.
    ASSERT_EQ (setter.calls.size(), 1u);
    EXPECT_EQ (setter.calls[0].handle, handle);
    // The window does not own the child, so it is detached before the child goes out of scope.
    window.clearContentComponent();
}

TEST (KSWindowsPlatform, theRoutingSeesRealWindowsAndTheirChildren)
{
    auto& system = KSKeyboardRouting::systemApi();

    juce::DocumentWindow pluginWindow ("plug-in", juce::Colours::black, 0);
    pluginWindow.setSize (300, 200);
    pluginWindow.addToDesktop();
    juce::Component inner;
    inner.setBounds (0, 0, 100, 100);
    inner.addToDesktop (0, pluginWindow.getPeer()->getNativeHandle()); // a native child window

    void* const parent = pluginWindow.getPeer()->getNativeHandle();
    void* const child = inner.getPeer()->getNativeHandle();
    EXPECT_TRUE (system.isWindow (parent));
    EXPECT_TRUE (system.isWindow (child));
    EXPECT_TRUE (KSKeyboardRouting::belongsTo (system, child, parent));
    // The relation runs one way: the parent does not belong to its child.
    EXPECT_FALSE (KSKeyboardRouting::belongsTo (system, parent, child));
    EXPECT_EQ (system.getRootAncestor (child), parent);
    EXPECT_NE (system.spaceScanCode(), 0u);

    // Starts at 0, which is not this process's id, so a lookup that writes nothing fails the
    // comparison.
    std::uint32_t process = 0;
    system.getWindowThreadProcessId (child, process);
    EXPECT_EQ (process, system.getCurrentProcessId());
    // Takes the child off the desktop while its native parent still exists.
    inner.removeFromDesktop();
}
