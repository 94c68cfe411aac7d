# Shared compile settings of the project's own code, and the one place where the
# JUCE modules are compiled for headless executables (tests, benchmarks, fuzzers).

# Settings every target of ours needs. Debian's JUCE 7.0.5 is configured here once.
add_library (ostrel_config INTERFACE)
target_compile_definitions (ostrel_config INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_STANDALONE_APPLICATION=1
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_include_directories (ostrel_config INTERFACE
    "${CMAKE_SOURCE_DIR}/src"
    "${JUCE_MODULES_DIR}")
target_link_libraries (ostrel_config INTERFACE Boost::headers)

# Warnings are errors in our own code only (JUCE's sources compile without -Werror).
add_library (ostrel_warnings INTERFACE)
target_compile_options (ostrel_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers
    # g++ 12 reports false -Wdangling-pointer inside JUCE's ListenerList, and false
    # -Wstringop-overread/-overflow inside Boost.Container's copy algorithms at -O2 and above.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer -Wno-stringop-overread -Wno-stringop-overflow>
    -Werror)

# The JUCE modules the headless core uses, compiled once into a static library that
# headless executables link. The core's own object libraries compile against the module
# headers only, so plug-in and application targets can compile the modules themselves.
set (OSTREL_HEADLESS_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics)

add_library (ostrel_juce_headless STATIC)
foreach (module IN LISTS OSTREL_HEADLESS_JUCE_MODULES)
    target_link_libraries (ostrel_juce_headless PRIVATE juce::${module})
    target_compile_definitions (ostrel_juce_headless PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_link_libraries (ostrel_juce_headless PUBLIC ostrel_config)
target_compile_options (ostrel_juce_headless PRIVATE -w)
set_target_properties (ostrel_juce_headless PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package (Threads REQUIRED)
target_link_libraries (ostrel_juce_headless PUBLIC Threads::Threads ${CMAKE_DL_LIBS} rt)
