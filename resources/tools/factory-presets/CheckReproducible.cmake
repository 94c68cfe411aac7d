# Runs the factory-preset maker once more into a scratch folder and fails unless every file
# it writes has the same bytes as the build's presets (ctest resources.factoryPresetsAreReproducible).
#   cmake -DMAKER=<maker> -DPRESETS=<build's presets folder> -DSCRATCH=<scratch folder> -P CheckReproducible.cmake
file (REMOVE_RECURSE "${SCRATCH}")
execute_process (COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 "${MAKER}" "${SCRATCH}/presets" "${SCRATCH}/list.txt"
                 RESULT_VARIABLE result OUTPUT_QUIET)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "the maker failed: ${result}")
endif()

file (GLOB made RELATIVE "${SCRATCH}/presets" "${SCRATCH}/presets/*.ksp")
file (GLOB built RELATIVE "${PRESETS}" "${PRESETS}/*.ksp")
list (LENGTH made count)
if (NOT made STREQUAL built OR NOT count EQUAL 301)
    message (FATAL_ERROR "the runs made different files (${count} now)")
endif()

foreach (name IN LISTS made)
    file (SHA256 "${SCRATCH}/presets/${name}" now)
    file (SHA256 "${PRESETS}/${name}" before)
    if (NOT now STREQUAL before)
        message (FATAL_ERROR "\"${name}\" differs from the build's")
    endif()
endforeach()

file (REMOVE_RECURSE "${SCRATCH}")
