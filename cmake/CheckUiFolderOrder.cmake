# Checks that the user interface's folders include one way: every folder below src/ui/ may
# include only itself and the folders it builds on, and the editor shell (editor/) sits on top.
# No file of the user interface includes the layers above it: the application's host
# (standalone/host/), its shell (standalone/app/) or the plug-in wrappers (plugin/).
#
#   cmake -DUI_ROOT=<src/ui> -P CheckUiFolderOrder.cmake
#
# Fails, naming each offending include, when a file includes a folder it may not, or when a
# folder appears that the order below does not place.

cmake_minimum_required (VERSION 3.25)

# What each folder may include besides itself, lowest first.
set (may_include_look      "")
set (may_include_windows   "")
set (may_include_pianoroll look)
set (may_include_sequencer look pianoroll)
set (may_include_styles    look pianoroll sequencer)
set (may_include_settings  look)
set (may_include_library   look)
set (may_include_browser   look)
set (may_include_instrument look browser windows)
set (may_include_editor    look pianoroll sequencer styles settings library browser instrument windows)

# The folders of src/ above the user interface.
set (above_ui standalone/host standalone/app plugin)
list (JOIN above_ui "|" above_ui_pattern)

if (NOT IS_DIRECTORY "${UI_ROOT}")
    message (FATAL_ERROR "UI_ROOT is not a folder: '${UI_ROOT}'")
endif()

set (faults "")
file (GLOB folders LIST_DIRECTORIES true RELATIVE "${UI_ROOT}" "${UI_ROOT}/*")
foreach (folder IN LISTS folders)
    if (NOT IS_DIRECTORY "${UI_ROOT}/${folder}")
        continue()
    endif()
    if (NOT DEFINED may_include_${folder})
        string (APPEND faults "\n  src/ui/${folder}/ has no place in the order of the UI folders")
        continue()
    endif()
    set (allowed ${folder} ${may_include_${folder}})
    file (GLOB_RECURSE sources "${UI_ROOT}/${folder}/*.h" "${UI_ROOT}/${folder}/*.cpp")
    foreach (source IN LISTS sources)
        file (STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"ui/[^/\"]+/")
        foreach (line IN LISTS includes)
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"ui/([^/\"]+)/.*$" "\\1" target "${line}")
            if (NOT target IN_LIST allowed)
                file (RELATIVE_PATH shown "${UI_ROOT}" "${source}")
                string (APPEND faults "\n  src/ui/${shown} includes ui/${target}/, above src/ui/${folder}/")
            endif()
        endforeach()
        file (STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${above_ui_pattern})/")
        foreach (line IN LISTS includes)
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"(${above_ui_pattern})/.*$" "\\1" target "${line}")
            file (RELATIVE_PATH shown "${UI_ROOT}" "${source}")
            string (APPEND faults "\n  src/ui/${shown} includes ${target}/, above the user interface")
        endforeach()
    endforeach()
endforeach()

if (faults)
    message (FATAL_ERROR "The UI folders include against their order:${faults}")
endif()
