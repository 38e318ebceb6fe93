# Fails when a file of the application core includes a Qt header.
#   cmake -DROOT=<folder of the core's files> -P scripts/check-no-qt.cmake
# Only the folder's own files are checked: the UI sub-folders may use Qt.
if(NOT ROOT)
  message(FATAL_ERROR "check-no-qt: pass -DROOT=<core folder>")
endif()
file(GLOB sources RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
set(faults "")
foreach(rel IN LISTS sources)
  file(STRINGS "${ROOT}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" target "${line}")
    # QtCore/qstring.h, QString, qglobal.h ...
    if(target MATCHES "^Qt[A-Za-z]*/" OR target MATCHES "^Q[A-Z][A-Za-z]*$" OR target MATCHES "^q[a-z]+\\.h$")
      string(APPEND faults "\n  ${rel}: includes the Qt header \"${target}\"")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The application core must not use Qt:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "check-no-qt: ${count} files without Qt")
