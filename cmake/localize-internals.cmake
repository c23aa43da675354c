# cmake -DREADELF=... -DOBJCOPY=... -DOBJECT=<relocatable object> -P localize-internals.cmake
#
# Makes local the symbols of OBJECT that the compiler marked hidden and defined once (binding GLOBAL):
# the library's internals. The hidden inline functions and variables of the headers (binding WEAK or
# UNIQUE) keep their binding: they lie in COMDAT groups, which the linker drops when a program has
# the same group, and a local symbol in a dropped group would break the references to it.
execute_process(COMMAND ${READELF} --syms --wide ${OBJECT}
                OUTPUT_VARIABLE symbol_table COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" symbol_lines "${symbol_table}")
set(internals "")
foreach(line IN LISTS symbol_lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +GLOBAL +HIDDEN +[0-9]+ +([^ ]+)$")
    string(APPEND internals "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(internals STREQUAL "")
  message(FATAL_ERROR "${OBJECT}: no hidden symbol defined once; was it compiled with -fvisibility=hidden?")
endif()
file(WRITE ${OBJECT}.internals "${internals}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OBJECT}.internals ${OBJECT} COMMAND_ERROR_IS_FATAL ANY)
