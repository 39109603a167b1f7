# Tests of what the install hands to outside programs, run from the build
# tree: every public header compiles on its own in each C standard and in
# C++, and the man pages name every option of the programs' --help texts.

# The installed headers, with the generated export headers they include,
# compiled for the build's target (the 32-bit build passes -m32).
separate_arguments(c_target_flags UNIX_COMMAND "${CMAKE_C_FLAGS}")
separate_arguments(cxx_target_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
set(public_headers kohalf32.h kodrvapi.h printsys.h kohalf_pack.h)
set(header_standards c89 c99 c11 c++98 c++20)
foreach(header IN LISTS public_headers)
  string(REGEX REPLACE "\\.h$" "" stem ${header})
  foreach(standard IN LISTS header_standards)
    if(standard MATCHES "^c\\+\\+")
      set(compiler ${CMAKE_CXX_COMPILER} ${cxx_target_flags})
      set(language c++)
    else()
      set(compiler ${CMAKE_C_COMPILER} ${c_target_flags})
      set(language c)
    endif()
    add_test(NAME header_${stem}_${standard}
      COMMAND ${compiler} -x ${language} -std=${standard} -pedantic -Wall -Wextra -Werror
              -I${PROJECT_SOURCE_DIR}/include -I${PROJECT_BINARY_DIR}/include
              "-DKOHALF_HEADER=<${header}>"
              -c ${CMAKE_CURRENT_LIST_DIR}/header_check.c -o header_${stem}_${standard}.o)
    set_tests_properties(header_${stem}_${standard} PROPERTIES LABELS interface)
  endforeach()
endforeach()

# The manual pages render without warnings and follow the --help texts.
foreach(program kohalf kodrv)
  if(TARGET ${program})
    add_test(NAME man_${program}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_man_page.sh $<TARGET_FILE:${program}>
              ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
    set_tests_properties(man_${program} PROPERTIES LABELS tools SKIP_RETURN_CODE 77)
  endif()
endforeach()
