# Runs inside "cmake --install": writes one desktop entry with the full path
# of the installed program and installs it (DESTDIR honoured by
# file(INSTALL)). Set by the caller: HGSD_ENTRY_IN (the entry with
# @HGSD_EXEC@), HGSD_ENTRY_OUT, HGSD_ENTRY_PROGRAM, HGSD_ENTRY_BINDIR and
# HGSD_ENTRY_DESTINATION (both relative to the prefix unless absolute).

if(IS_ABSOLUTE "${HGSD_ENTRY_BINDIR}")
  set(_bindir "${HGSD_ENTRY_BINDIR}")
else()
  set(_bindir "${CMAKE_INSTALL_PREFIX}/${HGSD_ENTRY_BINDIR}")
endif()
set(HGSD_EXEC "${_bindir}/${HGSD_ENTRY_PROGRAM}")
# A path with characters that the Exec key reserves is quoted; inside the
# quotes ", `, $ and \ are escaped, and the file's own escaping doubles the
# backslashes once more.
if(HGSD_EXEC MATCHES "[^A-Za-z0-9_./+-]")
  string(REPLACE "\\" "\\\\\\\\" HGSD_EXEC "${HGSD_EXEC}")
  string(REPLACE "\"" "\\\\\"" HGSD_EXEC "${HGSD_EXEC}")
  string(REPLACE "`" "\\\\`" HGSD_EXEC "${HGSD_EXEC}")
  string(REPLACE "$" "\\\\$" HGSD_EXEC "${HGSD_EXEC}")
  string(REPLACE "%" "%%" HGSD_EXEC "${HGSD_EXEC}")
  set(HGSD_EXEC "\"${HGSD_EXEC}\"")
endif()
configure_file("${HGSD_ENTRY_IN}" "${HGSD_ENTRY_OUT}" @ONLY)

if(IS_ABSOLUTE "${HGSD_ENTRY_DESTINATION}")
  set(_destination "${HGSD_ENTRY_DESTINATION}")
else()
  set(_destination "${CMAKE_INSTALL_PREFIX}/${HGSD_ENTRY_DESTINATION}")
endif()
file(INSTALL DESTINATION "${_destination}" TYPE FILE FILES "${HGSD_ENTRY_OUT}")
