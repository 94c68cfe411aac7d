// The Windows application "Ostrel 4.exe" in window mode (under wine here): it opens its
// window, paints it, and ends with exit code 0 when the window is asked to close. The screen
// capture goes to the contact sheets as KSStandaloneApp-window-windows.png.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <windows.h>

#include <set>
#include <string>

namespace
{
/** The application as a child process; killed if still running at the end. */
struct AppProcess
{
    AppProcess()
    {
        std::wstring line = L"\"" + std::wstring (juce::String (OSTREL_TEST_APP_EXECUTABLE).replaceCharacter ('/', '\\').toWideCharPointer()) + L"\"";
        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        started = ::CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) != FALSE;
    }

    ~AppProcess()
    {
        if (! started)
            return;

        if (::WaitForSingleObject (info.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess (info.hProcess, 99);

        ::CloseHandle (info.hProcess);
        ::CloseHandle (info.hThread);
    }

    /** The exit code; -1 while it still runs after the wait. */
    long waitForExit (DWORD milliseconds) const
    {
        if (::WaitForSingleObject (info.hProcess, milliseconds) != WAIT_OBJECT_0)
            return -1;

        DWORD code = 0;
        ::GetExitCodeProcess (info.hProcess, &code);
        return static_cast<long> (code);
    }

    bool isRunning() const { return waitForExit (0) == -1; }

    /** The process's visible top-level window, or none. */
    HWND findWindow() const
    {
        struct Search
        {
            DWORD process;
            HWND found = nullptr;
        } search { info.dwProcessId };

        ::EnumWindows ([] (HWND w, LPARAM p) -> BOOL
                       {
                           auto& s = *reinterpret_cast<Search*> (p);
                           DWORD process = 0;
                           ::GetWindowThreadProcessId (w, &process);
                           RECT r {};
                           if (process == s.process && ::IsWindowVisible (w) && ::GetWindowRect (w, &r) && r.right - r.left > 100)
                           {
                               s.found = w;
                               return FALSE;
                           }
                           return TRUE; },
                       reinterpret_cast<LPARAM> (&search));
        return search.found;
    }

    PROCESS_INFORMATION info {};
    bool started = false;
};

/** The window's area of the screen, read back from the screen. */
juce::Image capture (HWND window)
{
    RECT r {};
    ::GetWindowRect (window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;

    if (w <= 0 || h <= 0)
        return {};

    auto* screen = ::GetDC (nullptr);
    auto* memory = ::CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    auto* bitmap = ::CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;

    if (bitmap != nullptr)
    {
        auto* previous = ::SelectObject (memory, bitmap);
        ::BitBlt (memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        ::GdiFlush();
        image = juce::Image (juce::Image::RGB, w, h, false);
        const auto* pixels = static_cast<const juce::uint32*> (bits);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000u | (pixels[y * w + x] & 0xffffffu)));

        ::SelectObject (memory, previous);
        ::DeleteObject (bitmap);
    }

    ::DeleteDC (memory);
    ::ReleaseDC (nullptr, screen);
    return image;
}

int coloursIn (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return static_cast<int> (colours.size());
}
} // namespace

TEST (KSWindowsApp, opensAPaintedWindowAndExitsWithZeroWhenItIsClosed)
{
    AppProcess app;
    ASSERT_TRUE (app.started) << OSTREL_TEST_APP_EXECUTABLE;

    // The first start installs the factory presets: give it time.
    HWND window = nullptr;
    juce::Image shot;
    const auto end = juce::Time::getMillisecondCounter() + 60000;

    while (juce::Time::getMillisecondCounter() < end && app.isRunning())
    {
        if ((window = app.findWindow()) != nullptr)
        {
            shot = capture (window);

            if (shot.isValid() && coloursIn (shot) > 8)
                break;
        }

        juce::Thread::sleep (50);
    }

    ASSERT_NE (window, nullptr) << "no window (exit code " << app.waitForExit (0) << ")";
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (coloursIn (shot), 8) << "the window is blank";

    wchar_t title[64] {};
    ::GetWindowTextW (window, title, 64);
    EXPECT_EQ (juce::String (title), "Ostrel 4");

    const auto sheet = juce::File (OSTREL_CONTACT_SHEET_DIR).getChildFile ("KSStandaloneApp-window-windows.png");
    sheet.getParentDirectory().createDirectory();
    sheet.deleteFile();
    {
        juce::FileOutputStream out (sheet);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out));
    }

    // The close request of the title bar's close button.
    ::PostMessageW (window, WM_CLOSE, 0, 0);
    EXPECT_EQ (app.waitForExit (30000), 0);
}
