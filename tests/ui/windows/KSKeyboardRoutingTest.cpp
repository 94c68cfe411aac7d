/*
 * Tests how the space key is routed between a plug-in window, the program's editor and the host,
 * using a fake window system in place of the real one. Each test arranges the fake's windows and
 * focus, calls the routing functions, and then checks what the fake recorded and what the
 * WindowState remembers. The Routing fixture supplies the same window tree to each test, and its
 * key helper sends one event through handleKeyEvent. The last test drives KeyboardHook through
 * Client objects, which stand for two plug-in windows competing for a single hook.
 */
#include "ui/windows/KSKeyboardRouting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace KSKeyboardRouting;

// Turns a number into a handle that is only compared and never dereferenced.
Handle window (std::uintptr_t id) { return reinterpret_cast<Handle> (id); }

/** A desktop of numbered windows: parents, owning process, the foreground window and its
    thread's active and focus windows. Records what is posted and what is asked of the
    window order. */
struct FakeDesktop final : System
{
    // A null parent marks a top-level window. The keys of this map are also the list of existing
    // windows, so erasing an entry destroys that window for isWindow.
    std::map<Handle, Handle> parents;          // child -> parent
    std::map<Handle, std::uint32_t> processes; // window -> process
    // The caret is separate from the other three: setFront leaves it alone, so a test that sets it
    // has to clear it again.
    Handle foreground = nullptr, active = nullptr, focus = nullptr, caret = nullptr;
    bool guiThreadInfoFails = false;
    // Matches the default process of add, so windows belong to the calling process unless a test
    // says otherwise.
    std::uint32_t ownProcess = 1;

    struct Posted
    {
        Handle target;
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Posted> posted;
    std::vector<std::pair<Handle, unsigned>> topmost;
    // Names of the focus requests in the order they came, so that a test can check the sequence.
    std::vector<std::string> focusCalls;

    void add (Handle w, Handle parent, std::uint32_t process = 1)
    {
        parents[w] = parent;
        processes[w] = process;
    }

    void setFront (Handle fg, Handle act, Handle foc)
    {
        foreground = fg;
        active = act;
        focus = foc;
    }

    bool isWindow (Handle h) override { return parents.count (h) != 0; }

    bool isChild (Handle parent, Handle child) override
    {
        // Climbs from the child's parent upwards, so a window is not its own child. For isChild
        // (10, 12) it meets 11, then 10, and answers true; it stops at a null parent or an unknown
        // window.
        for (auto it = parents.find (child); it != parents.end() && it->second != nullptr; it = parents.find (it->second))
            if (it->second == parent)
                return true;
        return false;
    }

    Handle getForegroundWindow() override { return foreground; }

    // Every window reports the same thread id, and an unknown window reports process 0.
    std::uint32_t getWindowThreadProcessId (Handle h, std::uint32_t& processId) override
    {
        processId = processes.count (h) != 0 ? processes[h] : 0;
        return 7;
    }

    // Ignores the thread id and leaves the three outputs untouched on failure, so the caller has
    // to cope without them.
    bool getGuiThreadInfo (std::uint32_t, Handle& a, Handle& f, Handle& c) override
    {
        if (guiThreadInfoFails)
            return false;
        a = active;
        f = focus;
        c = caret;
        return true;
    }

    std::uint32_t getCurrentProcessId() override { return ownProcess; }

    Handle getRootAncestor (Handle h) override
    {
        // This check has to come before the loop: indexing the map with an unknown handle would
        // add it and so turn it into an existing window.
        if (! isWindow (h))
            return nullptr;
        while (parents[h] != nullptr)
            h = parents[h];
        return h;
    }

    void postMessage (Handle h, unsigned m, std::uintptr_t w, std::intptr_t l) override { posted.push_back ({ h, m, w, l }); }
    // Equal to the scan code that the key helper sends by default, so a message posted with either
    // carries the same lParam.
    unsigned spaceScanCode() override { return 0x39; }
    void setWindowPosTopmost (Handle h, unsigned flags) override { topmost.emplace_back (h, flags); }
    void setForegroundWindow (Handle) override { focusCalls.push_back ("foreground"); }
    void setActiveWindow (Handle) override { focusCalls.push_back ("active"); }
    void setFocus (Handle) override { focusCalls.push_back ("focus"); }

    int installs = 0;
    bool installFails = false;
    std::vector<Handle> removedHooks;
    // Hooks are numbered from 101 in order of success. A failed install does not advance the
    // counter, so the next success gets the next number without a gap.
    Handle installKeyboardHook() override { return installFails ? nullptr : window (100 + static_cast<std::uintptr_t> (++installs)); }
    void removeKeyboardHook (Handle h) override { removedHooks.push_back (h); }
};

// The host's process: its main window (1) with a text field (2) and the program's editor (3)
// inside; the plug-in window (10), a top-level window of the same process, holding the hosted
// plug-in's native editor (11) with a child (12). Another application's window: 20.
struct Routing : ::testing::Test
{
    FakeDesktop desktop;
    WindowState state;
    // The plug-in window, its visibility and the program's editor, as passed to the routing
    // functions.
    WindowHandles handles { window (10), true, window (3) };
    int toggles = 0;
    std::function<void()> toggle = [this]
    { ++toggles; };

    Routing()
    {
        desktop.add (window (1), nullptr);
        desktop.add (window (2), window (1));
        desktop.add (window (3), window (1));
        desktop.add (window (10), nullptr);
        desktop.add (window (11), window (10));
        desktop.add (window (12), window (11));
        desktop.add (window (20), nullptr, 2);
    }

    // Returns what handleKeyEvent returns: true when the event is swallowed, false when it goes on
    // to the window it was meant for. The defaults describe a plain, not injected space.
    bool key (Deliverable d, unsigned message, unsigned vk = vkSpace, unsigned flags = 0, unsigned scan = 0x39)
    {
        return handleKeyEvent (desktop, state, handles, d, hcAction, message, vk, scan, flags, toggle);
    }

    // Focus sits on the grandchild 12 rather than on window 10, so the routing has to recognise
    // windows nested inside the plug-in window.
    void pluginEditorHasFocus() { desktop.setFront (window (10), window (10), window (12)); }
};
} // namespace

TEST_F (Routing, theFocusWindowDecidesWhetherThePluginWindowIsInFront)
{
    struct Case
    {
        Handle foreground, active, focus, caret;
        bool inFront;
    };
    for (const auto& c : {
             Case { window (10), window (10), window (12), nullptr, true },      // the hosted editor's child has the keyboard
             Case { window (10), window (10), nullptr, nullptr, true },          // no focus: the active window counts
             Case { window (10), window (10), window (12), window (12), false }, // a text field of the hosted editor
             Case { window (10), window (10), window (11), window (12), false }, // a caret anywhere in the thread
             Case { window (1), window (1), window (2), nullptr, false },        // the host's own text field
             Case { window (1), window (1), window (3), nullptr, false },        // the program's editor
             Case { window (20), window (20), window (20), nullptr, false },     // another application
             Case { nullptr, nullptr, nullptr, nullptr, false } })
    {
        desktop.setFront (c.foreground, c.active, c.focus);
        desktop.caret = c.caret;
        // A visible caret turns the answer to false even when the focus is inside the plug-in
        // window, because someone may be typing there.
        EXPECT_EQ (isPluginWindowInFront (desktop, handles), c.inFront);
    }
    desktop.caret = nullptr;

    pluginEditorHasFocus();
    auto hidden = handles;
    hidden.pluginWindowVisible = false;
    EXPECT_FALSE (isPluginWindowInFront (desktop, hidden));
    // The parent chain 12, 11, 10 is still intact, so isChild would go on answering true; isWindow
    // is the answer that changes.
    desktop.parents.erase (window (10)); // the handle is no longer a window
    EXPECT_FALSE (isPluginWindowInFront (desktop, handles));
}

TEST_F (Routing, aPluginForwardsOnePressAndItsReleaseToTheRememberedWindow)
{
    desktop.setFront (window (1), window (1), window (2));
    // Has to run while the host is in front, since this is what gives the later press a target.
    // Window 10 is passed as the one not to remember.
    rememberForegroundWindow (desktop, state, window (10));
    pluginEditorHasFocus();

    EXPECT_TRUE (key (Deliverable::plugin, wmKeyDown));
    EXPECT_TRUE (key (Deliverable::plugin, wmKeyDown)); // repeats are swallowed
    // A repeat that arrives as a system key, as happens with Alt held, is swallowed like the plain
    // one.
    EXPECT_TRUE (key (Deliverable::plugin, wmSysKeyDown));
    EXPECT_TRUE (key (Deliverable::plugin, wmKeyUp));

    // Four events were swallowed but only the first press and the release were sent on.
    ASSERT_EQ (desktop.posted.size(), 2u);
    // The target is the remembered application window, not its text field 2 that had the focus.
    EXPECT_EQ (desktop.posted[0].target, window (1));
    EXPECT_EQ (desktop.posted[0].message, wmKeyDown);
    EXPECT_EQ (desktop.posted[0].wParam, vkSpace);
    // The low word is a repeat count of 1 and the scan code starts at bit 16, which makes
    // 0x00390001.
    EXPECT_EQ (desktop.posted[0].lParam, 1 + 0x39 * 65536);
    EXPECT_EQ (desktop.posted[1].target, window (1));
    EXPECT_EQ (desktop.posted[1].message, wmKeyUp);
    // A release also sets the two top bits, for a key that was down and is now going up, which
    // makes 0xC0390001. The cast starts from an unsigned value, so in a 64-bit build the expected
    // number is positive.
    EXPECT_EQ (desktop.posted[1].lParam, static_cast<std::intptr_t> (0xC0000001u) + 0x39 * 65536);
    EXPECT_FALSE (state.spaceKeyDown);
    EXPECT_EQ (toggles, 0);
}

TEST_F (Routing, theStandaloneTogglesOncePerPressAndForwardsNothing)
{
    pluginEditorHasFocus();
    for (int press = 0; press < 2; ++press)
    {
        EXPECT_TRUE (key (Deliverable::standalone, wmKeyDown));
        // The second key down without a release between is a repeat and must not toggle again.
        EXPECT_TRUE (key (Deliverable::standalone, wmKeyDown));
        EXPECT_TRUE (key (Deliverable::standalone, wmKeyUp));
    }
    EXPECT_EQ (toggles, 2);
    EXPECT_TRUE (desktop.posted.empty());
}

TEST_F (Routing, otherKeysInjectedKeysAndOtherWindowsPassUntouched)
{
    pluginEditorHasFocus();
    EXPECT_FALSE (key (Deliverable::plugin, wmKeyDown, 0x41)); // 'A'
    EXPECT_FALSE (key (Deliverable::plugin, wmKeyDown, vkSpace, injectedFlag));
    EXPECT_FALSE (key (Deliverable::plugin, 0x0102)); // WM_CHAR
    // Called directly because key always passes hcAction. With any other hook code the event has
    // to pass, even for a space with the plug-in window in front.
    EXPECT_FALSE (handleKeyEvent (desktop, state, handles, Deliverable::plugin, 1, wmKeyDown, vkSpace, 0x39, 0, toggle));

    // A space typed into the host's own text field, or into the program's editor, or into
    // another application, reaches it unchanged.
    for (auto* focus : { window (2), window (3) })
    {
        desktop.setFront (window (1), window (1), focus);
        EXPECT_FALSE (key (Deliverable::plugin, wmKeyDown));
        EXPECT_FALSE (key (Deliverable::plugin, wmKeyUp));
    }
    desktop.setFront (window (20), window (20), window (20));
    EXPECT_FALSE (key (Deliverable::standalone, wmKeyDown));

    EXPECT_TRUE (desktop.posted.empty());
    EXPECT_EQ (toggles, 0);
    // Presses that pass through must not be noted as held, or the next real press would look like
    // a repeat.
    EXPECT_FALSE (state.spaceKeyDown);
}

TEST_F (Routing, aSpaceTypedIntoATextFieldOfTheHostedEditorReachesIt)
{
    desktop.setFront (window (1), window (1), window (2));
    // With a target remembered, an empty posted list below shows that the caret held the key back,
    // not that there was nowhere to send it.
    rememberForegroundWindow (desktop, state, window (10));
    pluginEditorHasFocus();
    desktop.caret = window (12);

    for (const auto d : { Deliverable::plugin, Deliverable::standalone })
    {
        EXPECT_FALSE (key (d, wmKeyDown));
        EXPECT_FALSE (key (d, wmKeyUp));
    }
    EXPECT_TRUE (desktop.posted.empty());
    EXPECT_EQ (toggles, 0);
    EXPECT_FALSE (state.spaceKeyDown);
}

TEST_F (Routing, aReleasePassedOnEndsThePressSoTheNextPressInFrontIsTaken)
{
    for (const auto d : { Deliverable::plugin, Deliverable::standalone })
    {
        SCOPED_TRACE (d == Deliverable::plugin ? "plug-in" : "standalone");
        // The fixture is shared by both rounds, so the records are cleared here. The held-key
        // state needs no reset, since each round ends with a release.
        desktop.posted.clear();
        toggles = 0;
        desktop.setFront (window (1), window (1), window (2));
        rememberForegroundWindow (desktop, state, window (10));

        // Pressed in the plug-in window, released after the focus went to the host's field.
        pluginEditorHasFocus();
        EXPECT_TRUE (key (d, wmKeyDown));
        desktop.setFront (window (1), window (1), window (2));
        // The release goes to the host's field because the focus is there now, yet it still has to
        // clear the held state. If it did not, the next press would be swallowed as a repeat with
        // no effect.
        EXPECT_FALSE (key (d, wmKeyUp));
        EXPECT_FALSE (state.spaceKeyDown);

        // The same for a release while a caret shows.
        pluginEditorHasFocus();
        EXPECT_TRUE (key (d, wmKeyDown));
        desktop.caret = window (12);
        // The caret appears between press and release, and the release comes as a system key; it
        // too is passed on and ends the press.
        EXPECT_FALSE (key (d, wmSysKeyUp));
        desktop.caret = nullptr;
        EXPECT_FALSE (state.spaceKeyDown);

        // The next press in the plug-in window counts as a press, not as a repeat.
        EXPECT_TRUE (key (d, wmKeyDown));
        EXPECT_TRUE (key (d, wmKeyUp));

        if (d == Deliverable::plugin)
        {
            // Three presses were forwarded but only the last release: the two that were passed on
            // reached their window directly and are not posted as well.
            ASSERT_EQ (desktop.posted.size(), 4u); // down, down, down and up
            EXPECT_EQ (desktop.posted[2].message, wmKeyDown);
            EXPECT_EQ (desktop.posted[3].message, wmKeyUp);
        }
        else
        {
            EXPECT_EQ (toggles, 3);
        }
    }
}

TEST_F (Routing, aReleaseWhosePressWentElsewhereIsSwallowedAndNotForwarded)
{
    // Gives the forwarding a usable target, so that nothing being posted is due to the missing
    // press.
    rememberMainEditorWindow (desktop, state, window (3));
    pluginEditorHasFocus();
    EXPECT_TRUE (key (Deliverable::plugin, wmKeyUp));
    EXPECT_TRUE (desktop.posted.empty());
}

TEST_F (Routing, forwardingTakesTheFirstUsableCandidateOutsideThePluginWindow)
{
    struct Case
    {
        Handle lastApp, lastFocus, expected;
    };
    // Window 99 was never added, so it stands for a window closed since it was remembered. In the
    // fourth row the root of 11 is the plug-in window 10, which rules it out.
    for (const auto& c : {
             Case { window (1), window (2), window (1) },  // the remembered application window
             Case { window (99), window (2), window (1) }, // gone: the focus window's root
             Case { window (10), window (2), window (1) }, // the plug-in window itself is never a target
             Case { window (99), window (11), nullptr },   // inside the plug-in window: nothing usable
             Case { nullptr, nullptr, nullptr } })
    {
        desktop.posted.clear();
        // A fresh state for each row keeps one row's remembered windows out of the next.
        WindowState s;
        s.lastAppWindow = c.lastApp;
        s.lastFocusWindow = c.lastFocus;
        forwardSpaceKey (desktop, s, window (10), true, 0); // scan code 0: the system's one
        if (c.expected == nullptr)
        {
            EXPECT_TRUE (desktop.posted.empty());
            continue;
        }
        ASSERT_EQ (desktop.posted.size(), 1u);
        EXPECT_EQ (desktop.posted[0].target, c.expected);
        // The same value as for a press with scan code 0x39, because the fake's spaceScanCode
        // supplies it when 0 is passed.
        EXPECT_EQ (desktop.posted[0].lParam, 1 + 0x39 * 65536);
    }
}

TEST_F (Routing, remembersTheWindowInFrontUnlessItIsThePluginWindow)
{
    desktop.setFront (window (1), window (1), window (2));
    rememberForegroundWindow (desktop, state, window (10));
    EXPECT_EQ (state.lastAppWindow, window (1));
    EXPECT_EQ (state.lastFocusWindow, window (2));

    pluginEditorHasFocus();
    rememberForegroundWindow (desktop, state, window (10));
    // The plug-in window being in front changes nothing, so the earlier target survives while the
    // user works in the plug-in.
    EXPECT_EQ (state.lastAppWindow, window (1));
    EXPECT_EQ (state.lastFocusWindow, window (2));

    // Without thread information the focus is unknown: the active window (the foreground) stands in.
    desktop.guiThreadInfoFails = true;
    // Window 20 belongs to another process and is remembered all the same: the foreground window
    // is not filtered by owner here.
    desktop.setFront (window (20), nullptr, nullptr);
    rememberForegroundWindow (desktop, state, window (10));
    EXPECT_EQ (state.lastAppWindow, window (20));
    EXPECT_EQ (state.lastFocusWindow, window (20));

    rememberMainEditorWindow (desktop, state, window (3));
    // The root of the editor is stored as the application window and the editor itself as the
    // focus window.
    EXPECT_EQ (state.lastAppWindow, window (1));
    EXPECT_EQ (state.lastFocusWindow, window (3));
}

TEST_F (Routing, keepsThePluginWindowOnTopAndHandsTheFocusToTheEditor)
{
    // Called with the inner window 11, but the request has to reach its top-level window 10.
    makeTopmostWithoutActivation (desktop, window (11));
    ASSERT_EQ (desktop.topmost.size(), 1u);
    EXPECT_EQ (desktop.topmost[0].first, window (10));
    // The whole value is compared, so adding or dropping a single flag fails the test.
    EXPECT_EQ (desktop.topmost[0].second, 0x53u);

    focusMainEditor (desktop, window (3));
    EXPECT_EQ (desktop.focusCalls, (std::vector<std::string> { "foreground", "active", "focus" }));
    focusMainEditor (desktop, window (99));
    // Window 99 does not exist, so the count stays at the three calls made for window 3.
    EXPECT_EQ (desktop.focusCalls.size(), 3u);

    desktop.setFront (window (1), window (1), window (3));
    EXPECT_TRUE (isMainEditorInFront (desktop, handles));
    pluginEditorHasFocus();
    EXPECT_FALSE (isMainEditorInFront (desktop, handles));
}

namespace
{
/** A plug-in window as the hook sees it. */
struct Client final : HookClient
{
    Client (Handle pluginWindow, Deliverable d)
        : handles { pluginWindow, true, window (3) }
        , deliverable (d)
    {
    }

    WindowHandles routingHandles() override { return handles; }
    // Returned by reference, so a press noted in one hook call is still known when the release
    // arrives in the next.
    WindowState& routingState() override { return state; }
    Deliverable routingDeliverable() override { return deliverable; }
    // Only counts; one press with its repeats should add 1.
    void postSpacePressed() override { ++spacePresses; }

    WindowHandles handles;
    // Each client has its own state, so a key held in one window is not taken as held in the
    // other.
    WindowState state;
    Deliverable deliverable;
    int spacePresses = 0;
};
} // namespace

TEST_F (Routing, theHookServesTheWindowShownLastAndIsRemovedOnlyByTheWindowItServes)
{
    desktop.add (window (30), nullptr);
    desktop.add (window (31), window (30));
    // Declared before the hook and therefore destroyed after it, so the client it serves outlives
    // it.
    Client first (window (10), Deliverable::standalone), second (window (30), Deliverable::standalone);
    KeyboardHook hook (desktop);

    EXPECT_FALSE (hook.takes (hcAction, wmKeyDown, vkSpace, 0x39, 0)) << "nothing served: every key passes";

    hook.serve (first);
    hook.serve (second);
    // Serving the second window changes the client but reuses the installed hook.
    EXPECT_EQ (desktop.installs, 1) << "one hook for the module";
    EXPECT_EQ (hook.servedClient(), &second);

    // The window shown last is served: a space in the first window's editor passes.
    pluginEditorHasFocus();
    // Window 10 is in front, but the handles consulted are those of the second client, whose
    // window is 30.
    EXPECT_FALSE (hook.takes (hcAction, wmKeyDown, vkSpace, 0x39, 0));
    desktop.setFront (window (30), window (30), window (31));
    EXPECT_TRUE (hook.takes (hcAction, wmKeyDown, vkSpace, 0x39, 0));
    EXPECT_TRUE (hook.takes (hcAction, wmKeyUp, vkSpace, 0x39, 0));
    // The swallowed press was reported to the served client once, and its release added nothing.
    EXPECT_EQ (second.spacePresses, 1);
    EXPECT_EQ (first.spacePresses, 0);

    hook.release (first); // closing the other window leaves the hook in place
    // Still the handle from the first install, so releasing a client that is not served neither
    // removes nor replaces the hook.
    EXPECT_EQ (hook.installedHook(), window (101));
    EXPECT_EQ (hook.servedClient(), &second);

    hook.release (second);
    EXPECT_EQ (hook.installedHook(), nullptr);
    EXPECT_EQ (hook.servedClient(), nullptr);
    // The hook was removed once, and with the handle that the install had returned.
    EXPECT_EQ (desktop.removedHooks, std::vector<Handle> { window (101) });

    // A failed install leaves none; the next show tries again.
    desktop.installFails = true;
    hook.serve (first);
    EXPECT_EQ (hook.installedHook(), nullptr);
    desktop.installFails = false;
    // Serving the same client again is enough for another attempt after a failure.
    hook.serve (first);
    // The hook is 102 and not 103, because the failed attempt did not count.
    EXPECT_EQ (hook.installedHook(), window (102));
    hook.release (first);
    // Each installed hook is removed exactly once, and the failed install leaves no null entry
    // behind.
    EXPECT_EQ (desktop.removedHooks, (std::vector<Handle> { window (101), window (102) }));
}
