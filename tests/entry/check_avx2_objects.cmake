# The AVX2 forms of the kernels are objects of their own, compiled with
# -mavx2. An inline or template function they define as a weak (COMDAT)
# symbol could be the copy the linker keeps for every other object too, and
# plain code would then run AVX2 instructions on a CPU without them. Checks
# that those objects define no weak or unique symbol.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  if(NOT object MATCHES "_avx2\\.cc\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND nm -C --defined-only ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [WVu] [^\n]+" shared "${listing}")
  if(shared)
    string(REPLACE ";" "\n  " shared "${shared}")
    message(FATAL_ERROR "${object} defines symbols the linker may share with plain code:\n  ${shared}")
  endif()
endforeach()
message(STATUS "${checked} AVX2 objects define no shared symbol")
