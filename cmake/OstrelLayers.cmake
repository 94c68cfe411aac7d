# The headless core is built as one object library per layer, in the order the layers
# depend on each other; ostrel_core is the static library of all of them. A layer picks
# up every .cpp below its folder, so adding a file needs no edit here.
#
#   serialization <- playhead <- sequencer <- generation <- model (with audio, midi, presets parts) <- processor
#   <- ui (drawing: looks, widgets, editor)
#
# The layers that draw are marked GUI: they stay out of ostrel_core (which draws nothing and
# opens no window) and make up ostrel_gui instead.
#
# Each layer's test executable links its own layer and the layers below it only, so a
# lower layer cannot come to depend on a higher one without the build failing.

set (OSTREL_LAYERS)
# The layers below the central model: they need only the headless JUCE build.
set (OSTREL_HEADLESS_LAYERS_REGEX "^(serialization|playhead|sequencer|engines|generation)$")

# ostrel_add_layer (NAME <name> GLOB <patterns...> [EXCLUDE <regex>] [DEPENDS <layers...>] [GUI])
function (ostrel_add_layer)
    cmake_parse_arguments (ARG "GUI" "NAME;EXCLUDE" "GLOB;DEPENDS" ${ARGN})
    file (GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_GLOB})
    if (ARG_EXCLUDE)
        list (FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    set (below)
    foreach (dep IN LISTS ARG_DEPENDS)
        get_property (dep_below GLOBAL PROPERTY OSTREL_LAYER_BELOW_${dep})
        list (APPEND below ${dep_below})
        if (TARGET ostrel_${dep})
            list (APPEND below ${dep})
        endif()
    endforeach()
    list (REMOVE_DUPLICATES below)
    set_property (GLOBAL PROPERTY OSTREL_LAYER_BELOW_${ARG_NAME} "${below}")
    if (NOT sources)
        return()
    endif()
    add_library (ostrel_${ARG_NAME} OBJECT ${sources})
    target_link_libraries (ostrel_${ARG_NAME} PUBLIC ostrel_config PRIVATE ostrel_warnings)
    set_target_properties (ostrel_${ARG_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    ostrel_use_precompiled_headers (${ARG_NAME})
    foreach (dep IN LISTS ARG_DEPENDS)
        if (TARGET ostrel_${dep})
            target_link_libraries (ostrel_${ARG_NAME} PUBLIC ostrel_${dep})
        endif()
    endforeach()
    if (ARG_GUI)
        set_property (GLOBAL APPEND PROPERTY OSTREL_GUI_LAYERS ${ARG_NAME})
    else()
        set_property (GLOBAL APPEND PROPERTY OSTREL_LAYERS ${ARG_NAME})
    endif()
endfunction()

# Lists the object libraries of a layer and of every layer below it.
function (ostrel_layer_closure out layer)
    get_property (below GLOBAL PROPERTY OSTREL_LAYER_BELOW_${layer})
    set (result)
    foreach (l IN LISTS below ITEMS ${layer})
        if (TARGET ostrel_${l})
            list (APPEND result ostrel_${l})
        endif()
    endforeach()
    list (REMOVE_DUPLICATES result)
    set (${out} ${result} PARENT_SCOPE)
endfunction()

# ostrel_add_layer_executable (<target> LAYER <layer> SOURCES <...>)
# An executable that links one layer with everything below it and the headless JUCE build.
function (ostrel_add_layer_executable target)
    cmake_parse_arguments (ARG "" "LAYER" "SOURCES" ${ARGN})
    ostrel_layer_closure (objs ${ARG_LAYER})
    add_executable (${target} ${ARG_SOURCES})
    if (ARG_LAYER MATCHES "${OSTREL_HEADLESS_LAYERS_REGEX}")
        set (juce_library ostrel_juce_headless)
    else()
        set (juce_library ostrel_juce_full)
    endif()
    target_link_libraries (${target} PRIVATE ${objs} ${juce_library} ostrel_warnings)
endfunction()
