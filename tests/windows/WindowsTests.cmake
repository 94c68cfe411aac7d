# The tests of the Windows build, run under wine (docs/platforms.md): the core layers'
# suites, each executable as one test, and the Windows hosts of the deliverables.

# Paths compiled into the tests are host paths: wine shows the host's root as drive Z:.
set (OSTREL_TEST_PATH_PREFIX "Z:")
set (OSTREL_CROSS_TEST_PREFIX "win.")

# Cases that state a Linux behaviour and do not hold on Windows as they are written
# (docs/platforms.md lists why): left out here, run on Linux.
# No priority-inheriting mutex on Windows; "~" is no home folder there.
set (OSTREL_CROSS_TEST_ARGS_sequencer "--gtest_filter=-KSDice.aNewDiceHasTheDefaultSettingsAndTheUnfoldedPitchTable:KSPresetContentCache.presetsAreReadAheadAndNamesNeverLeaveThePresetFolder")
# mingw's std::round, the reference, rounds 0.49999999999999994 to 1 in some rounding modes
set (OSTREL_CROSS_TEST_ARGS_generation "--gtest_filter=-Ostrel4LaneRendering.roundingHalvesAwayFromZeroIsStdRoundBitForBit")
# POSIX file permissions and paths, and a fork of the test process
set (OSTREL_CROSS_TEST_ARGS_model "--gtest_filter=-KSManagerUserScalesTest.aScaleThatCannotBeWrittenIsNotKept:KSManagerUserScalesTest.removingAScaleMovesOnlyTheLanesOnItToTheFirstScale:KSStorage.*:KSUserScalesTest.aFailedWriteKeepsTheOldFileAndIsReported:UntrustedXml.aVersionOneChunkTheParserWouldHangOnIsRefusedWithThePopup")

ostrel_add_tests (serialization GLOB "serialization/*.cpp")
ostrel_add_tests (sequencer     GLOB "model/sequencer/*.cpp")
ostrel_add_tests (engines       GLOB "generation/*.cpp" EXCLUDE "/generation/[^/]+\\.cpp$")
ostrel_add_tests (generation    GLOB "generation/*.cpp" EXCLUDE "/generation/[^/]+/")
ostrel_add_tests (model         GLOB "model/*.cpp" EXCLUDE "/model/sequencer/")
# The MIDI suite's file-call counter wraps the C library's calls through dlsym: Linux only.
ostrel_add_tests (model         GLOB "midi/*.cpp" NAME midi EXCLUDE "/midi/(IoCounter|KSMidiCommandRealTimeTest)\\.cpp$")
ostrel_add_tests (model         GLOB "presets/*.cpp" NAME presets)

# The Windows VST3 hosted through JUCE's VST3 hosting, built with mingw: the scan, blocks of
# a playing transport, the state chunk, the editor in a window.
if (TARGET ostrel_vst3_VST3)
    add_executable (ostrel_tests_vst3_windows_host "${CMAKE_CURRENT_SOURCE_DIR}/windows/KSVst3WindowsHostTest.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/support/TestMain.cpp")
    target_include_directories (ostrel_tests_vst3_windows_host PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries (ostrel_tests_vst3_windows_host PRIVATE ostrel_juce_full ostrel_warnings GTest::gtest)
    target_compile_definitions (ostrel_tests_vst3_windows_host PRIVATE
        OSTREL_VST3_MODULE="${OSTREL_TEST_PATH_PREFIX}$<TARGET_FILE:ostrel_vst3_VST3>")
    add_dependencies (ostrel_tests_vst3_windows_host ostrel_vst3_VST3)
    add_test (NAME win.vst3_host COMMAND ostrel_tests_vst3_windows_host)
    set_tests_properties (win.vst3_host PROPERTIES LABELS vst3_host TIMEOUT 300)
endif()

# The Windows seams of the user interface (border colour, keyboard routing): their platform-
# neutral tests and the checks against the real system, with only the seams' own sources and
# the plug-in window, whose keyboard hook is typed into with xdotool on the X display.
file (GLOB windows_seam_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/ui/windows/*.cpp")
file (GLOB windows_seam_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ui/windows/*.cpp")
add_executable (ostrel_tests_windows_platform ${windows_seam_sources} ${windows_seam_tests}
    "${CMAKE_SOURCE_DIR}/src/ui/instrument/KSPluginWindow.cpp" "${CMAKE_SOURCE_DIR}/src/ui/instrument/KSPluginWindow.Display.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/windows/KSWindowsPlatformTest.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/windows/KSKeyboardHookTest.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/support/TestMain.cpp")
target_include_directories (ostrel_tests_windows_platform PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries (ostrel_tests_windows_platform PRIVATE ostrel_core ostrel_juce_full ostrel_warnings GTest::gtest)
add_test (NAME win.windows_platform COMMAND ostrel_tests_windows_platform)
# Alone: the keys it types go to the X server's focus window, which another test's new window
# could take.
set_tests_properties (win.windows_platform PROPERTIES LABELS windows_platform TIMEOUT 300 RUN_SERIAL TRUE)

# The CLAP DLL driven through clap_entry by the project's CLAP test host (tests/plugin/clap/).
if (TARGET ostrel_clap)
    add_executable (ostrel_tests_clap_dll "${CMAKE_CURRENT_SOURCE_DIR}/windows/KSClapDllTest.cpp")
    target_include_directories (ostrel_tests_clap_dll PRIVATE "${CMAKE_SOURCE_DIR}/src"
        "${CMAKE_CURRENT_SOURCE_DIR}/plugin/clap" "${CMAKE_CURRENT_SOURCE_DIR}/plugin")
    target_link_libraries (ostrel_tests_clap_dll PRIVATE GTest::gtest ostrel_warnings Threads::Threads)
    target_compile_definitions (ostrel_tests_clap_dll PRIVATE
        OSTREL_CLAP_PLUGIN="${OSTREL_TEST_PATH_PREFIX}$<TARGET_FILE:ostrel_clap>")
    add_dependencies (ostrel_tests_clap_dll ostrel_clap)
    add_test (NAME win.clap_dll COMMAND ostrel_tests_clap_dll)
    set_tests_properties (win.clap_dll PROPERTIES LABELS clap_host TIMEOUT 300)
endif()

# The Windows application "Ostrel 4.exe": in window mode (a painted window, screen-captured into
# contact-sheets/, closed with exit code 0) and as the out-of-process scan worker over JUCE's
# child-process connection, on Windows builds of the scanner's test bundles
# (fixtures/scan-plugins/); and the worker search, on temporary folders and on the system's own
# program-files folder.
if (TARGET ostrel_standalone)
    add_subdirectory (fixtures/scan-plugins)
    ostrel_add_tests (model GLOB "windows/KSWindowsAppTest.cpp" "windows/KSWindowsScanTest.cpp"
        "standalone/KSWorkerExecutableSearchTest.cpp" NAME windows_app)
endif()
if (TARGET ostrel_tests_windows_app)
    get_property (scan_fixtures GLOBAL PROPERTY OSTREL_SCAN_FIXTURE_TARGETS)
    add_dependencies (ostrel_tests_windows_app ostrel_standalone ${scan_fixtures})
    target_include_directories (ostrel_tests_windows_app PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/standalone")
    # No sine instrument is built for Windows: its name finds no bundle.
    target_compile_definitions (ostrel_tests_windows_app PRIVATE
        OSTREL_TEST_APP_EXECUTABLE="${OSTREL_TEST_PATH_PREFIX}$<TARGET_FILE:ostrel_standalone>"
        OSTREL_TEST_WORKER_EXECUTABLE="${OSTREL_TEST_PATH_PREFIX}$<TARGET_FILE:ostrel_standalone>"
        OSTREL_TEST_SCAN_FIXTURES="${OSTREL_TEST_PATH_PREFIX}${OSTREL_SCAN_FIXTURES_DIR}"
        OSTREL_TEST_VST3_BUNDLE=""
        OSTREL_CONTACT_SHEET_DIR="${OSTREL_TEST_PATH_PREFIX}${CMAKE_BINARY_DIR}/contact-sheets")
endif()
