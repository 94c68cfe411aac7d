/*
 * Keeps the space key from a plug-in window that has the keyboard, and turns it into a playback
 * toggle or a message posted to another window. An event enters at the low-level hook procedure,
 * passes through the module's KeyboardHook to handleKeyEvent with the served client's handles and
 * state, and the result decides whether the system sees it further. The posting target comes from
 * WindowState, so one of the remember functions must have stored a window first, or a plug-in's
 * space goes nowhere. The key-down flag in the same state ties each release to its press.
 */
#include "ui/windows/KSKeyboardRouting.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
    #include <windows.h>
#endif

namespace KSKeyboardRouting
{
namespace
{
#if JUCE_WINDOWS
    HWND hwnd (Handle h) noexcept
    {
        return static_cast<HWND> (h);
    }

    struct Win32System final : System
    {
        bool isWindow (Handle h) override { return ::IsWindow (hwnd (h)) != FALSE; }
        bool isChild (Handle parent, Handle child) override { return ::IsChild (hwnd (parent), hwnd (child)) != FALSE; }
        Handle getForegroundWindow() override { return ::GetForegroundWindow(); }

        std::uint32_t getWindowThreadProcessId (Handle h, std::uint32_t& processId) override
        {
            // DWORD is unsigned long, a different type from std::uint32_t, so the call cannot
            // write to processId directly and a local takes the result.
            DWORD process = 0;
            const auto thread = ::GetWindowThreadProcessId (hwnd (h), &process);
            processId = process;
            return thread;
        }

        bool getGuiThreadInfo (std::uint32_t threadId, Handle& active, Handle& focus, Handle& caret) override
        {
            GUITHREADINFO info {};
            // GetGUIThreadInfo fails unless cbSize holds the size of the structure.
            info.cbSize = sizeof (info);
            if (! ::GetGUIThreadInfo (threadId, &info))
                return false;
            active = info.hwndActive;
            focus = info.hwndFocus;
            caret = info.hwndCaret;
            return true;
        }

        std::uint32_t getCurrentProcessId() override { return ::GetCurrentProcessId(); }
        Handle getRootAncestor (Handle h) override { return ::GetAncestor (hwnd (h), GA_ROOT); }

        void postMessage (Handle h, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
        {
            ::PostMessageW (hwnd (h), message, static_cast<WPARAM> (wParam), static_cast<LPARAM> (lParam));
        }

        unsigned spaceScanCode() override { return ::MapVirtualKeyW (VK_SPACE, MAPVK_VK_TO_VSC); }

        void setWindowPosTopmost (Handle h, unsigned flags) override
        {
            ::SetWindowPos (hwnd (h), HWND_TOPMOST, 0, 0, 0, 0, flags);
        }

        void setForegroundWindow (Handle h) override { ::SetForegroundWindow (hwnd (h)); }
        void setActiveWindow (Handle h) override { ::SetActiveWindow (hwnd (h)); }
        void setFocus (Handle h) override { ::SetFocus (hwnd (h)); }

        Handle installKeyboardHook() override
        {
            // Low-level hook events are delivered through the message loop of the installing
            // thread, so that thread has to keep pumping messages for the hook to work.
            return ::SetWindowsHookExW (WH_KEYBOARD_LL, lowLevelKeyboardProc, hookModule(), 0);
        }

        void removeKeyboardHook (Handle h) override { ::UnhookWindowsHookEx (static_cast<HHOOK> (h)); }

    private:
        // The system passes no user pointer to a hook procedure, so this is a static function that
        // finds its object through moduleKeyboardHook(). Key input waits while it runs, so work
        // done from here has to be short.
        static LRESULT CALLBACK lowLevelKeyboardProc (int code, WPARAM wParam, LPARAM lParam)
        {
            auto& hook = moduleKeyboardHook();

            if (lParam != 0)
            {
                const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*> (lParam);

                // A nonzero result ends the event here: neither later hooks nor the focused window
                // get it.
                if (hook.takes (code, static_cast<unsigned> (wParam), event.vkCode, event.scanCode, event.flags))
                    return 1;
            }

            return ::CallNextHookEx (static_cast<HHOOK> (hook.installedHook()), code, wParam, lParam);
        }

        /** The module holding this code (a plug-in's library, not the host's executable),
            else the process's main module; found once. */
        static HMODULE hookModule()
        {
            static const HMODULE module = []
            {
                HMODULE m = nullptr;

                // With FROM_ADDRESS the second argument is an address inside the wanted module,
                // not a name, hence the cast. UNCHANGED_REFCOUNT leaves the module's load count
                // alone, so no FreeLibrary is owed.
                if (::GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                          reinterpret_cast<LPCWSTR> (&lowLevelKeyboardProc),
                                          &m))
                    return m;

                return ::GetModuleHandleA (nullptr);
            }();
            return module;
        }
    };
#else
    // A system without native windows: nothing is ever in front, nothing is posted.
    struct NoWindowSystem final : System
    {
        bool isWindow (Handle) override { return false; }
        bool isChild (Handle, Handle) override { return false; }
        Handle getForegroundWindow() override { return nullptr; }
        std::uint32_t getWindowThreadProcessId (Handle, std::uint32_t& processId) override
        {
            processId = 0;
            return 0;
        }
        bool getGuiThreadInfo (std::uint32_t, Handle&, Handle&, Handle&) override { return false; }
        std::uint32_t getCurrentProcessId() override { return 0; }
        Handle getRootAncestor (Handle) override { return nullptr; }
        void postMessage (Handle, unsigned, std::uintptr_t, std::intptr_t) override {}
        unsigned spaceScanCode() override { return 0; }
        void setWindowPosTopmost (Handle, unsigned) override {}
        void setForegroundWindow (Handle) override {}
        void setActiveWindow (Handle) override {}
        void setFocus (Handle) override {}
        Handle installKeyboardHook() override { return nullptr; }
        void removeKeyboardHook (Handle) override {}
    };
#endif

    // Falls back to the window itself, so a non-null window never gives a null root. The result
    // can still be a destroyed window; forwardSpaceKey checks it again before posting.
    Handle rootOf (System& system, Handle window)
    {
        auto* root = system.getRootAncestor (window);
        return root != nullptr ? root : window;
    }

    // Remembered handles can outlive their windows, so a non-null handle is not enough and the
    // system is asked too.
    bool usableWindow (System& system, Handle window)
    {
        return window != nullptr && system.isWindow (window);
    }
} // namespace

System& systemApi()
{
#if JUCE_WINDOWS
    static Win32System system;
#else
    static NoWindowSystem system;
#endif
    return system;
}

ForegroundWindows foregroundWindows (System& system)
{
    ForegroundWindows w;
    // Without a foreground window all three stay null, and belongsTo then answers false for each
    // of them.
    w.foreground = w.active = w.focus = system.getForegroundWindow();

    if (w.foreground != nullptr)
    {
        std::uint32_t process = 0;
        const auto thread = system.getWindowThreadProcessId (w.foreground, process);
        // Focus is emptied before the query. If the query fails, focus and caret stay null and
        // active stays the foreground window, so focusOrActive() still yields the foreground
        // window.
        w.focus = nullptr;

        Handle active = nullptr, focus = nullptr, caret = nullptr;
        if (system.getGuiThreadInfo (thread, active, focus, caret))
        {
            w.active = active != nullptr ? active : w.foreground;
            w.focus = focus;
            w.caret = caret;
        }
    }
    return w;
}

bool belongsTo (System& system, Handle window, Handle parent)
{
    // IsChild is false for a window compared with itself, so equality is tested separately; it
    // does cover descendants at any depth. Note that isChild takes the parent first, the reverse
    // of this function.
    return window != nullptr && parent != nullptr && (window == parent || system.isChild (parent, window));
}

bool isPluginWindowInFront (System& system, const WindowHandles& handles)
{
    if (! handles.pluginWindowVisible || ! usableWindow (system, handles.pluginWindow))
        return false;

    // Only the window that receives the key decides: the foreground window alone is not
    // enough, so that a host's own window of this process keeps its spaces. A caret means
    // the user is typing text (a field of the hosted editor): the space is theirs.
    const auto w = foregroundWindows (system);
    return w.caret == nullptr && belongsTo (system, w.focusOrActive(), handles.pluginWindow);
}

bool isMainEditorInFront (System& system, const WindowHandles& handles)
{
    if (! usableWindow (system, handles.mainEditor))
        return false;

    const auto w = foregroundWindows (system);
    // One match is enough here. An editor embedded in a host's window fails the foreground test,
    // because the host's top-level window is in front, but passes the focus test when the focus is
    // inside it.
    return belongsTo (system, w.foreground, handles.mainEditor) || belongsTo (system, w.active, handles.mainEditor) || belongsTo (system, w.focusOrActive(), handles.mainEditor);
}

void forwardSpaceKey (System& system, const WindowState& state, Handle pluginWindow, bool down, unsigned scanCode)
{
    const auto usable = [&] (Handle candidate)
    {
        // A posted message does not pass through the keyboard hook, so one sent into the plug-in
        // window would hand it the very space that was taken from it.
        return usableWindow (system, candidate) && ! (pluginWindow != nullptr && belongsTo (system, candidate, pluginWindow));
    };

    Handle target = nullptr;
    if (usable (state.lastAppWindow))
        target = state.lastAppWindow;
    else if (state.lastFocusWindow != nullptr && usable (rootOf (system, state.lastFocusWindow)))
        target = rootOf (system, state.lastFocusWindow);
    else if (usable (state.lastFocusWindow))
        target = state.lastFocusWindow;

    if (target == nullptr)
        return;

    if (scanCode == 0)
        scanCode = system.spaceScanCode();

    // The lParam of a key message holds the repeat count in bits 0 to 15, the scan code from bit
    // 16, and in bits 30 and 31 the previous key state and the release mark. With scan code 0x39 a
    // press gives 0x00390001 and a release 0xC0390001.
    const std::intptr_t repeatAndTransition = down ? 1 : static_cast<std::intptr_t> (0xC0000001u);
    system.postMessage (target, down ? wmKeyDown : wmKeyUp, vkSpace, repeatAndTransition + static_cast<std::intptr_t> (scanCode) * 65536);
}

void handleSpaceKey (System& system, WindowState& state, const WindowHandles& handles, Deliverable deliverable, bool down, unsigned scanCode, const std::function<void()>& togglePlayback)
{
    if (down)
    {
        if (state.spaceKeyDown)
            return; // a key repeat

        // Set before acting and whether or not a target is found, so that repeats are recognised
        // and the release is matched in either case.
        state.spaceKeyDown = true;
        if (deliverable == Deliverable::standalone)
        {
            // Calling an empty std::function would throw, here inside a system callback.
            if (togglePlayback)
                togglePlayback();
        }
        else
        {
            forwardSpaceKey (system, state, handles.pluginWindow, true, scanCode);
        }
        return;
    }

    if (! state.spaceKeyDown)
        return; // released after a press that went elsewhere: swallowed, not forwarded

    state.spaceKeyDown = false;
    // The standalone has already acted on the press, so its release only clears the flag.
    if (deliverable == Deliverable::plugin)
        forwardSpaceKey (system, state, handles.pluginWindow, false, scanCode);
}

bool handleKeyEvent (System& system, WindowState& state, const WindowHandles& handles, Deliverable deliverable, int code, unsigned message, unsigned vkCode, unsigned scanCode, unsigned flags, const std::function<void()>& togglePlayback)
{
    // Hook procedures must pass on events with a negative code unprocessed. Keystrokes generated
    // by software carry the injected flag and pass on as well.
    if (code != hcAction || (flags & injectedFlag) != 0 || vkCode != vkSpace)
        return false;

    // The WM_SYS variants arrive while Alt is held and count as the same key; forwardSpaceKey
    // posts them as plain key messages.
    const bool down = message == wmKeyDown || message == wmSysKeyDown;
    const bool up = message == wmKeyUp || message == wmSysKeyUp;
    if (! (down || up))
        return false;

    if (! isPluginWindowInFront (system, handles))
    {
        // The press ends wherever it is released: a flag left set would swallow the next one.
        if (up)
            state.spaceKeyDown = false;

        return false;
    }

    handleSpaceKey (system, state, handles, deliverable, down, scanCode, togglePlayback);
    return true;
}

void rememberForegroundWindow (System& system, WindowState& state, Handle pluginWindow)
{
    const auto w = foregroundWindows (system);
    auto f = w.focusOrActive();

    // Leaves the earlier targets untouched when the plug-in window is already in front; otherwise
    // its own handle would replace the window that should receive the keys.
    if (pluginWindow != nullptr && (belongsTo (system, w.foreground, pluginWindow) || belongsTo (system, w.active, pluginWindow) || belongsTo (system, f, pluginWindow)))
        return;

    if (usableWindow (system, w.foreground))
        state.lastAppWindow = w.foreground;
    // Runs after lastAppWindow is updated, because that is the last fallback: the new foreground
    // window if usable, else the one remembered earlier.
    if (! usableWindow (system, f))
        f = usableWindow (system, w.active) ? w.active : state.lastAppWindow;
    state.lastFocusWindow = f;
}

void rememberMainEditorWindow (System& system, WindowState& state, Handle mainEditor)
{
    if (! usableWindow (system, mainEditor))
        return;

    state.lastFocusWindow = mainEditor;
    // forwardSpaceKey tries lastAppWindow first, so keys go to the editor's top-level window while
    // that exists.
    state.lastAppWindow = rootOf (system, mainEditor);
}

void makeTopmostWithoutActivation (System& system, Handle pluginWindow)
{
    // The flags include no-move and no-size, so the zero position and size passed by
    // setWindowPosTopmost are ignored.
    if (pluginWindow != nullptr)
        system.setWindowPosTopmost (rootOf (system, pluginWindow), topmostWithoutActivationFlags);
}

void focusMainEditor (System& system, Handle mainEditor)
{
    if (! usableWindow (system, mainEditor))
        return;

    const auto root = rootOf (system, mainEditor);
    // The focus comes last, since bringing the root to the front and activating it can itself move
    // the focus away from the editor.
    system.setForegroundWindow (root);
    system.setActiveWindow (root);
    system.setFocus (mainEditor);
}

// The client is kept as a plain pointer and not owned, so it must call release before it is
// destroyed. A later client replaces the earlier one while the installed hook stays.
void KeyboardHook::serve (HookClient& client)
{
    served = &client;

    if (hook == nullptr)
        hook = system.installKeyboardHook();
}

// If A and then B are served, releasing A changes nothing and releasing B removes the hook.
// KeyboardHook has no destructor that unhooks, so removal depends on this call.
void KeyboardHook::release (HookClient& client)
{
    if (served != nullptr && served != &client)
        return;

    served = nullptr;

    if (hook != nullptr)
    {
        system.removeKeyboardHook (hook);
        hook = nullptr;
    }
}

bool KeyboardHook::takes (int code, unsigned message, unsigned vkCode, unsigned scanCode, unsigned flags)
{
    if (served == nullptr)
        return false;

    auto* client = served;
    // The callback runs, if at all, before handleKeyEvent returns, so the captured client pointer
    // is not kept beyond this event.
    return handleKeyEvent (system, client->routingState(), client->routingHandles(), client->routingDeliverable(), code, message, vkCode, scanCode, flags, [client]
                           { client->postSpacePressed(); });
}

KeyboardHook& moduleKeyboardHook()
{
    // Built on first use. systemApi()'s static is complete before this one, so it is also
    // destroyed after it and the reference stays valid.
    static KeyboardHook hook (systemApi());
    return hook;
}
} // namespace KSKeyboardRouting
