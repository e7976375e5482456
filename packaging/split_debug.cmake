# Run by CPack on the staged files before it packs them, as Debian's dh_strip
# does: the debug information of every ELF file is kept in a file of its own,
# named by its build ID under CPACK_PIXMEND_DEBUG_DIR (a tree laid out like
# /usr/lib/debug, where gdb finds it through debug-file-directory), and the
# packaged file is stripped of it, of its symbols and of the sections no
# program needs at run time (the compiler's .comment and the bare .note).
file(REMOVE_RECURSE "${CPACK_PIXMEND_DEBUG_DIR}")
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND "${CPACK_PIXMEND_READELF}" -n "${file}"
    OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${file} has no build ID to name its debug information by")
  endif()
  set(debug "${CPACK_PIXMEND_DEBUG_DIR}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  get_filename_component(folder "${debug}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${CPACK_PIXMEND_OBJCOPY}" --only-keep-debug --compress-debug-sections
    "${file}" "${debug}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CPACK_PIXMEND_STRIP}" --remove-section=.comment --remove-section=.note
    "${file}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CPACK_PIXMEND_OBJCOPY}" --add-gnu-debuglink=${debug} "${file}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
