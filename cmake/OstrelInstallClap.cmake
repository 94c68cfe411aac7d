# cmake -DCLAP_FILE=<file> -P OstrelInstallClap.cmake
# Copies a built .clap into the user's CLAP folder, ~/.clap, read when the copy runs (not when
# the project was configured).
if (NOT CLAP_FILE OR NOT EXISTS "${CLAP_FILE}")
    message (FATAL_ERROR "No plug-in to install: '${CLAP_FILE}'")
endif()

set (destination "$ENV{HOME}/.clap")
file (MAKE_DIRECTORY "${destination}")
file (COPY "${CLAP_FILE}" DESTINATION "${destination}")
get_filename_component (name "${CLAP_FILE}" NAME)
message (STATUS "Installed ${destination}/${name}")
