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
if (WIN32)
    # Boost's headers sit in the host's /usr/include, which must never reach the mingw
    # compiler's include path (it would read the host's C library headers): a folder holding
    # only the boost/ folder stands in for it.
    set (ostrel_boost_root "${CMAKE_BINARY_DIR}/generated/boost-headers")
    file (MAKE_DIRECTORY "${ostrel_boost_root}")
    file (CREATE_LINK "${Boost_INCLUDE_DIRS}/boost" "${ostrel_boost_root}/boost" SYMBOLIC)
    target_include_directories (ostrel_config SYSTEM INTERFACE "${ostrel_boost_root}")
    # Windows 7 APIs and up; no min/max macros over std::min and std::max.
    target_compile_definitions (ostrel_config INTERFACE NOMINMAX=1 _WIN32_WINNT=0x0601 WINVER=0x0601)
else()
    target_link_libraries (ostrel_config INTERFACE Boost::headers)
endif()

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
    if (WIN32 AND module STREQUAL "juce_gui_extra")
        # On Windows juce_events then expects an ActiveX hook that only juce_gui_extra
        # defines: the headless JUCE build (and what links only it) does without it.
        target_compile_definitions (ostrel_config INTERFACE
            $<$<NOT:$<BOOL:$<TARGET_PROPERTY:OSTREL_HEADLESS_JUCE>>>:JUCE_MODULE_AVAILABLE_${module}=1>)
    else()
        target_compile_definitions (ostrel_config INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
    endif()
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
    target_link_libraries (${target} PUBLIC ostrel_config Threads::Threads ${CMAKE_DL_LIBS})
    if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_libraries (${target} PUBLIC rt)
    elseif (WIN32)
        # The modules' #pragma comment (lib) lines do nothing with mingw: a static library
        # names the Windows libraries it needs.
        target_link_libraries (${target} PUBLIC ${OSTREL_WIN32_LIBS})
    endif()
    target_compile_options (${target} PRIVATE -w)
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

if (WIN32)
    set (OSTREL_WIN32_LIBS uuid wsock32 wininet version ole32 ws2_32 oleaut32 imm32 comdlg32 shlwapi
         rpcrt4 winmm dxgi dwmapi)
endif()

# What the layers up to generation need: no graphics, no audio devices, no processors.
ostrel_add_juce_library (ostrel_juce_headless
    juce_core juce_events juce_data_structures juce_audio_basics)
set_target_properties (ostrel_juce_headless PROPERTIES OSTREL_HEADLESS_JUCE TRUE)

# The central model and everything above it: host parameters need juce_audio_processors,
# which brings the GUI modules with it. Nothing here opens a window.
ostrel_add_juce_library (ostrel_juce_full ${OSTREL_JUCE_MODULES})
# The standalone application plays through a JACK server when one runs (JUCE loads libjack at
# run time; building needs its headers, libjack-jackd2-dev).
if (NOT WIN32)
    target_compile_definitions (ostrel_juce_full PRIVATE JUCE_JACK=1 "JUCE_JACK_CLIENT_NAME=\"Ostrel 4\"")
endif()
if (WIN32)
    # No FLAC or Ogg for mingw: the product reads and writes neither. The image codecs are the
    # static builds of scripts/build-mingw-image-libs.sh, found through the toolchain's root.
    target_compile_definitions (ostrel_config INTERFACE JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
    find_path (OSTREL_MINGW_IMAGE_INCLUDE jpeglib.h REQUIRED)
    find_library (OSTREL_MINGW_PNG NAMES libpng16.a png16 REQUIRED)
    find_library (OSTREL_MINGW_JPEG NAMES libjpeg.a jpeg REQUIRED)
    find_library (OSTREL_MINGW_Z NAMES libz.a z REQUIRED)
    add_library (ostrel_mingw_image_libs INTERFACE)
    target_include_directories (ostrel_mingw_image_libs SYSTEM INTERFACE "${OSTREL_MINGW_IMAGE_INCLUDE}")
    target_link_libraries (ostrel_mingw_image_libs INTERFACE "${OSTREL_MINGW_PNG}" "${OSTREL_MINGW_JPEG}" "${OSTREL_MINGW_Z}")
    # The preset library reads PNG files itself, so every layer sees the codecs' headers.
    target_link_libraries (ostrel_config INTERFACE ostrel_mingw_image_libs)
else()
    pkg_check_modules (OSTREL_AUDIO_FORMAT_LIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries (ostrel_juce_full PUBLIC PkgConfig::OSTREL_AUDIO_FORMAT_LIBS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
