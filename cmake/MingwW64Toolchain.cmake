# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads: std::thread and
# std::mutex need them). The binaries are linked statically, so they import only Windows'
# own DLLs, and they run here under wine, which is the emulator ctest and the build's own
# tools run through.
#
#   cmake --preset windows        (scripts/setup.sh installs the toolchain and the image libraries)

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (ostrel_mingw x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${ostrel_mingw}-gcc-posix)
set (CMAKE_CXX_COMPILER ${ostrel_mingw}-g++-posix)
set (CMAKE_RC_COMPILER ${ostrel_mingw}-windres)
# LLVM's archiver: binutils' ar and ranlib (with or without the LTO plug-in) take minutes to
# index the JUCE archives of large COFF objects, llvm-ar a fraction of a second.
set (CMAKE_AR llvm-ar CACHE FILEPATH "")
set (CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")

# The static libpng and libjpeg that scripts/build-mingw-image-libs.sh builds.
if (NOT DEFINED OSTREL_MINGW_LIBS)
    if (DEFINED ENV{OSTREL_MINGW_LIBS})
        set (OSTREL_MINGW_LIBS "$ENV{OSTREL_MINGW_LIBS}")
    else()
        set (OSTREL_MINGW_LIBS /opt/ostrel/mingw-w64)
    endif()
endif()
set (CMAKE_FIND_ROOT_PATH /usr/${ostrel_mingw} "${OSTREL_MINGW_LIBS}")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages may come from the host (JUCE's CMake files, Boost's headers): the project keeps
# their host include folders off the Windows include path itself.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Large translation units (JUCE modules) outgrow the default object format's section count.
set (CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set (CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

# LLVM's linker where it can be used: binutils' linker needs one to two minutes (up to four on
# a busy machine) for each statically linked JUCE executable, lld under a second. Debian's
# mingw compiler is built with binutils' linker as its fixed one and takes -fuse-ld=lld only
# when a link "x86_64-w64-mingw32-ld.lld" stands beside it (scripts/setup.sh makes it).
set (ostrel_link_flags "-static")
if (EXISTS "/usr/bin/${ostrel_mingw}-ld.lld")
    string (APPEND ostrel_link_flags " -fuse-ld=lld")
endif()
set (CMAKE_EXE_LINKER_FLAGS_INIT "${ostrel_link_flags}")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${ostrel_link_flags}")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${ostrel_link_flags}")

find_program (OSTREL_WINE NAMES wine wine64)
if (OSTREL_WINE)
    set (CMAKE_CROSSCOMPILING_EMULATOR "${OSTREL_WINE}")
endif()

# Debian's JUCE and Boost are architecture-neutral sources and headers whose CMake package
# files sit in the host's multiarch folder, which a Windows target does not search.
file (GLOB ostrel_host_packages LIST_DIRECTORIES true /usr/lib/x86_64-linux-gnu/cmake)
list (APPEND CMAKE_PREFIX_PATH ${ostrel_host_packages})
