# Runs one headless oxil: PROGRAM (a command, as a list) with the arguments
# in ARGS, in the working folder WORK, the environment pairs in ENV added;
# its output into ${out_var} and its exit code into ${code_var}.
function(run_oxil out_var code_var)
  cmake_parse_arguments(RUN "" "" "PROGRAM;ARGS;ENV" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${RUN_ENV} ${RUN_PROGRAM} ${RUN_ARGS}
                  WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE code)
  set(${out_var} "${output}" PARENT_SCOPE)
  set(${code_var} "${code}" PARENT_SCOPE)
endfunction()

# Stops the test with what it expected and what the run printed; condition
# is the text of an if() expression.
function(expect condition message output)
  cmake_language(EVAL CODE "if(${condition})\nset(held TRUE)\nendif()")
  if(NOT held)
    message(FATAL_ERROR "${message}\n--- the run printed:\n${output}")
  endif()
endfunction()
