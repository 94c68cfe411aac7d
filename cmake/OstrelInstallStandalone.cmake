# cmake -DAPP_FILE=<file> -P OstrelInstallStandalone.cmake
# Copies the built application "Ostrel 4" to ~/.local/opt/kestrova/ostrel4/, where the CLAP's
# plug-in scanner finds its worker (HOME read when the copy runs, not when the project was
# configured).
if (NOT APP_FILE OR NOT EXISTS "${APP_FILE}")
    message (FATAL_ERROR "No application to install: '${APP_FILE}'")
endif()

set (destination "$ENV{HOME}/.local/opt/kestrova/ostrel4")
file (MAKE_DIRECTORY "${destination}")
file (COPY_FILE "${APP_FILE}" "${destination}/Ostrel 4.tmp")
file (RENAME "${destination}/Ostrel 4.tmp" "${destination}/Ostrel 4")
message (STATUS "Installed ${destination}/Ostrel 4")
