# cmake -DTEMPLATE=<map> -DOUTPUT=<map> "-DEXPORT_LISTS=<a.exports;b.exports>" -P OstrelComposeExports.cmake
#
# Writes a version script: the template with its line @OSTREL_TABLE_EXPORTS@ replaced by the
# lines of the given .exports lists (one "name;" line per symbol, written by the resource
# table generator). The output is rewritten only when its text changes.

file (READ "${TEMPLATE}" text)
set (lines "")
foreach (list IN LISTS EXPORT_LISTS)
    file (READ "${list}" part)
    string (REGEX REPLACE "([^\n]+)\n" "        \\1\n" part "${part}")
    string (APPEND lines "${part}")
endforeach()
string (REPLACE "@OSTREL_TABLE_EXPORTS@\n" "${lines}" text "${text}")

set (old "")
if (EXISTS "${OUTPUT}")
    file (READ "${OUTPUT}" old)
endif()
if (NOT old STREQUAL text)
    file (WRITE "${OUTPUT}" "${text}")
endif()
