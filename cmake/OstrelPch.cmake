# Precompiled JUCE headers for the layers' own code.
#
# Nearly every source file of the layers includes juce_gui_basics or juce_core, and parsing
# those headers is about half of what compiling one of them costs. Two headers are compiled
# once per build tree, and every layer reuses one of them:
#
#   ostrel_pch_core  the layers on the headless JUCE build
#   ostrel_pch_full  the layers on the full JUCE build
#
# A precompiled header holds only when the file that uses it is compiled with the same
# code-generation flags and macros; the compiler checks that, and -Winvalid-pch with -Werror
# makes a mismatch a build error instead of a silent slow compile. The JUCE sources, the
# plug-in targets, the tests and the files that set a JUCE option before they include JUCE
# compile without one.
#
# Why not the tests: their targets carry paths of the checkout in their macros
# (OSTREL_TEST_DATA_DIR and the like), and ccache hashes every macro of a file that uses a
# precompiled header, so a new checkout (CI's) would compile every test file again. Without
# one, ccache finds them by their preprocessed text, as before.
#
# g++ on Linux only: the Windows cross build and the clang fuzz build compile every file on
# its own, so they also find a file that leaves out an include it needs (which a forced
# header would hide). Configure with -DOSTREL_PCH=OFF to check that here.
#
# ccache caches the precompiled headers and the files that use them once it is told that
# macros and time stamps in the headers cannot change behind its back (the launcher of the
# layers and the headers, below); the header itself is cached like an object file, so a new checkout gets
# the same bytes and the files that use it hit the cache too.

set (ostrel_pch_default OFF)
if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    set (ostrel_pch_default ON)
endif()
option (OSTREL_PCH "Compile the layers against precompiled JUCE headers (g++ on Linux)" ${ostrel_pch_default})

if (OSTREL_PCH)
    # What the compiler cache needs to cache a precompiled header and the files that use it.
    set (OSTREL_PCH_LAUNCHER)
    if (CCACHE_PROGRAM)
        set (OSTREL_PCH_LAUNCHER
            env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            "${CCACHE_PROGRAM}")
    endif()

    set (ostrel_pch_core_headers
        <juce_core/juce_core.h> <juce_events/juce_events.h>
        <juce_data_structures/juce_data_structures.h> <juce_audio_basics/juce_audio_basics.h>)
    set (ostrel_pch_full_headers
        ${ostrel_pch_core_headers} <juce_graphics/juce_graphics.h>
        <juce_gui_basics/juce_gui_basics.h> <juce_audio_processors/juce_audio_processors.h>)
    set (anchor "${CMAKE_BINARY_DIR}/generated/ostrel_pch_anchor.cpp")
    file (WRITE "${anchor}" "// The precompiled headers' own object file.\n")
    foreach (flavour core full)
        add_library (ostrel_pch_${flavour} OBJECT EXCLUDE_FROM_ALL "${anchor}")
        target_link_libraries (ostrel_pch_${flavour} PRIVATE ostrel_config)
        set_target_properties (ostrel_pch_${flavour} PROPERTIES POSITION_INDEPENDENT_CODE ON
            CXX_COMPILER_LAUNCHER "${OSTREL_PCH_LAUNCHER}")
        target_precompile_headers (ostrel_pch_${flavour} PRIVATE ${ostrel_pch_${flavour}_headers})
    endforeach()
endif()

# ostrel_use_precompiled_headers (<layer>)
# The layer's object library compiles against the header of its JUCE build. The style
# engines' objects stay free of JUCE (an export test links them without it).
function (ostrel_use_precompiled_headers layer)
    if (NOT OSTREL_PCH OR layer STREQUAL "engines")
        return()
    endif()
    if (layer MATCHES "${OSTREL_HEADLESS_LAYERS_REGEX}")
        set (flavour core)
    else()
        set (flavour full)
    endif()
    set (target ostrel_${layer})
    target_precompile_headers (${target} REUSE_FROM ostrel_pch_${flavour})
    set_target_properties (${target} PROPERTIES CXX_COMPILER_LAUNCHER "${OSTREL_PCH_LAUNCHER}")
    # A file that sets a JUCE option before it includes JUCE (the X11 headers, say) needs the
    # headers as it configures them.
    get_target_property (sources ${target} SOURCES)
    foreach (source IN LISTS sources)
        file (STRINGS "${source}" settings REGEX "^#define JUCE_")
        if (settings)
            set_source_files_properties ("${source}" TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
