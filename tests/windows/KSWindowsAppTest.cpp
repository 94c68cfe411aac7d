// The Windows application "Ostrel 4.exe" in window mode (under wine here): it opens its
// window, paints it, colours its border, and ends with exit code 0 when the window is asked
// to close. The screen
// capture goes to the contact sheets as KSStandaloneApp-window-windows.png.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace
{
/** A host path as the tests get it ("Z:/..."), for a host program. */
std::string hostPath (const juce::String& path)
{
    return path.fromFirstOccurrenceOf (":", false, false).replaceCharacter ('\\', '/').toStdString();
}

/** The application, started by a host shell as "wine Ostrel\ 4.exe 2>file": wine's stub of
    DwmSetWindowAttribute reports its first call on the standard error of the wine process
    (when WINEDEBUG turns dwmapi's "fixme" messages on), which a Windows parent cannot
    redirect. Wine hands back no process handle for a host program, so the application is
    found by its window and opened by its process id. Killed if still running at the end. */
struct AppProcess
{
    explicit AppProcess (const juce::File& errorFile)
    {
        const auto command = "Z:\\bin\\sh -c \"exec /usr/bin/wine '" + hostPath (OSTREL_TEST_APP_EXECUTABLE) + "' 2>'" + hostPath (errorFile.getFullPathName()) + "'\"";
        std::wstring line (juce::String (command).toWideCharPointer());
        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION shell {};

        wchar_t previous[256] {};
        const auto hadDebug = ::GetEnvironmentVariableW (L"WINEDEBUG", previous, 256) != 0;
        ::SetEnvironmentVariableW (L"WINEDEBUG", L"-all,fixme+dwmapi");
        started = ::CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &shell) != FALSE;
        ::SetEnvironmentVariableW (L"WINEDEBUG", hadDebug ? previous : nullptr);

        for (auto h : { shell.hProcess, shell.hThread })
            if (h != nullptr)
                ::CloseHandle (h);
    }

    ~AppProcess()
    {
        if (process == nullptr)
            return;

        if (::WaitForSingleObject (process, 0) == WAIT_TIMEOUT)
            ::TerminateProcess (process, 99);

        ::CloseHandle (process);
    }

    /** The exit code; -1 while it still runs after the wait. */
    long waitForExit (DWORD milliseconds) const
    {
        if (process == nullptr || ::WaitForSingleObject (process, milliseconds) != WAIT_OBJECT_0)
            return -1;

        DWORD code = 0;
        ::GetExitCodeProcess (process, &code);
        return static_cast<long> (code);
    }

    /** The visible window titled "Ostrel 4" of a process running this build's executable, or
        none; the first one found opens its process. */
    HWND findWindow()
    {
        std::vector<HWND> titled;

        ::EnumWindows ([] (HWND w, LPARAM p) -> BOOL
                       {
                           wchar_t title[64] {};
                           RECT r {};
                           if (::IsWindowVisible (w) && ::GetWindowTextW (w, title, 64) > 0 && std::wstring (title) == L"Ostrel 4"
                               && ::GetWindowRect (w, &r) && r.right - r.left > 100)
                               reinterpret_cast<std::vector<HWND>*> (p)->push_back (w);
                           return TRUE; },
                       reinterpret_cast<LPARAM> (&titled));

        const auto executable = juce::File (OSTREL_TEST_APP_EXECUTABLE);

        for (auto* w : titled)
        {
            DWORD id = 0;
            ::GetWindowThreadProcessId (w, &id);
            auto* candidate = ::OpenProcess (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);

            if (candidate == nullptr)
                continue;

            wchar_t image[MAX_PATH] {};
            DWORD size = MAX_PATH;

            if (::QueryFullProcessImageNameW (candidate, 0, image, &size) && juce::File (juce::String (image)) == executable)
            {
                if (process == nullptr)
                    process = candidate;
                else
                    ::CloseHandle (candidate);

                return w;
            }

            ::CloseHandle (candidate);
        }

        return nullptr;
    }

    HANDLE process = nullptr;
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

TEST (KSWindowsApp, opensAPaintedWindowColoursItsBorderAndExitsWithZeroWhenItIsClosed)
{
    // A host folder: the host's shell writes the file.
    const auto errorFile = juce::File ("Z:\\tmp").getNonexistentChildFile ("ks-app-errors", ".txt");
    AppProcess app (errorFile);
    ASSERT_TRUE (app.started) << OSTREL_TEST_APP_EXECUTABLE;

    // The first start installs the factory presets: give it time.
    HWND window = nullptr;
    juce::Image shot;
    const auto end = juce::Time::getMillisecondCounter() + 60000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if ((window = app.findWindow()) != nullptr)
        {
            shot = capture (window);

            if (shot.isValid() && coloursIn (shot) > 8)
                break;
        }

        juce::Thread::sleep (50);
    }

    ASSERT_NE (window, nullptr) << "no window";
    ASSERT_NE (app.process, nullptr);
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (coloursIn (shot), 8) << "the window is blank";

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

    // The border colour's call on the window: attribute 34 (0x22), 4 bytes. (The colour value
    // is the seam's, checked in KSWindowsPlatformTest.cpp.)
    const auto call = "DwmSetWindowAttribute (" + juce::String::toHexString ((juce::pointer_sized_int) window).paddedLeft ('0', 16) + ", 22, ";
    const auto errors = errorFile.loadFileAsString();
    EXPECT_TRUE (errors.containsIgnoreCase (call) && errors.fromFirstOccurrenceOf (call, false, true).upToFirstOccurrenceOf ("\n", false, false).contains (", 4)"))
        << "no border call " << call << " in:\n" << errors.fromFirstOccurrenceOf ("dwmapi", true, false).substring (0, 300);
    errorFile.deleteFile();
}
