# Writes one language's manual page from the two-language source:
#   cmake -DSOURCE=tarvolo.1.in -DLANGUAGE=pt|en -DVERSION=x.y -DOUTPUT=tarvolo.1 -P man.cmake
# Lines of the other language go, the own language's "@xx " marker goes, the rest stays.
foreach(var SOURCE LANGUAGE VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man.cmake: ${var} is not set")
  endif()
endforeach()
if(LANGUAGE STREQUAL "pt")
  set(other "en")
elseif(LANGUAGE STREQUAL "en")
  set(other "pt")
else()
  message(FATAL_ERROR "man.cmake: no language ${LANGUAGE}")
endif()

file(READ "${SOURCE}" text)
# String operations, not lists: the page holds ';' and brackets.
string(PREPEND text "\n")
string(REGEX REPLACE "\n@${other} [^\n]*" "" text "${text}")
string(REPLACE "\n@${LANGUAGE} " "\n" text "${text}")
string(SUBSTRING "${text}" 1 -1 text)
if(text MATCHES "(^|\n)@[a-z]+ ")
  message(FATAL_ERROR "man.cmake: ${SOURCE} has a line of an unknown language")
endif()
set(TARVOLO_VERSION "${VERSION}")
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${OUTPUT}" "${text}")
