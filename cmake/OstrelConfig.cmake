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
    # The instrument track hosts VST3 instruments in every deliverable.
    JUCE_PLUGINHOST_VST3=1
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_include_directories (ostrel_config INTERFACE
    "${CMAKE_SOURCE_DIR}/src"
    "${JUCE_MODULES_DIR}")
target_link_libraries (ostrel_config INTERFACE Boost::headers)

# The project version of project() as a generated header (KSProjectInfo.h): the state's
# "pluginVersion" and every version shown are taken from it.
math (EXPR OSTREL_VERSION_NUMBER
      "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}"
      OUTPUT_FORMAT HEXADECIMAL)
configure_file ("${CMAKE_CURRENT_LIST_DIR}/KSProjectInfo.h.in"
                "${CMAKE_BINARY_DIR}/generated/KSProjectInfo.h" @ONLY)
target_include_directories (ostrel_config INTERFACE "${CMAKE_BINARY_DIR}/generated")

# Warnings are errors in our own code only (JUCE's sources compile without -Werror).
add_library (ostrel_warnings INTERFACE)
target_compile_options (ostrel_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers
    # g++ 12 reports false -Wdangling-pointer inside JUCE's ListenerList, and false
    # -Wstringop-overread/-overflow inside Boost.Container's copy algorithms at -O2 and above.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer -Wno-stringop-overread -Wno-stringop-overflow>
    -Werror)

# Every JUCE module the product uses is declared available to all of our code, so that the
# core's object files and every JUCE build below see the same module set. (The modules of
# the headless set never test for the others on Linux.)
set (OSTREL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
    juce_audio_devices juce_audio_processors juce_audio_utils juce_graphics juce_gui_basics
    juce_gui_extra)
foreach (module IN LISTS OSTREL_JUCE_MODULES)
    target_compile_definitions (ostrel_config INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

find_package (Threads REQUIRED)

# ostrel_add_juce_library (<target> <modules...>)
# Compiles the given JUCE modules once into a static library that executables link. The
# core's object libraries compile against the module headers only, so plug-in and
# application targets can compile the modules themselves.
function (ostrel_add_juce_library target)
    add_library (${target} STATIC)
    foreach (module IN LISTS ARGN)
        target_link_libraries (${target} PRIVATE juce::${module})
    endforeach()
    target_link_libraries (${target} PUBLIC ostrel_config Threads::Threads ${CMAKE_DL_LIBS} rt)
    target_compile_options (${target} PRIVATE -w)
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# What the layers up to generation need: no graphics, no audio devices, no processors.
ostrel_add_juce_library (ostrel_juce_headless
    juce_core juce_events juce_data_structures juce_audio_basics)

# The central model and everything above it: host parameters need juce_audio_processors,
# which brings the GUI modules with it. Nothing here opens a window.
ostrel_add_juce_library (ostrel_juce_full ${OSTREL_JUCE_MODULES})
# The standalone application plays through a JACK server when one runs (JUCE loads libjack at
# run time; building needs its headers, libjack-jackd2-dev).
target_compile_definitions (ostrel_juce_full PRIVATE JUCE_JACK=1 "JUCE_JACK_CLIENT_NAME=\"Ostrel 4\"")
pkg_check_modules (OSTREL_AUDIO_FORMAT_LIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries (ostrel_juce_full PUBLIC PkgConfig::OSTREL_AUDIO_FORMAT_LIBS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
