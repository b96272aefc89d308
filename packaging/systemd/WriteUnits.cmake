# Writes the user's units at install time, naming the installed tessival-cli.
# In: TESSIVAL_UNIT_SOURCES (this folder), TESSIVAL_BINDIR (the installed programs' folder).
#
# ExecStart quotes the program's path; inside the quotes a unit file reads \\ and \" as escapes,
# % as a specifier and $ as a variable, so each is escaped and any path stays one argument.
set(exec "${TESSIVAL_BINDIR}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "$" "$$" exec "${exec}")
set(TESSIVAL_BINDIR_EXEC "${exec}")
foreach(unit tessival-refresh.service tessival-refresh.timer tessival-serve.service)
  configure_file(${TESSIVAL_UNIT_SOURCES}/${unit}.in
                 "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/${unit}" @ONLY)
endforeach()
