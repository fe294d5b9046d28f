# Runs a command-line tool once and checks how it ended: its exit status, and its standard
# output and error, each either exactly (a file's contents or a text) or by a regular
# expression. Used by CTest as `cmake -D... -P run_tool.cmake`:
#
#   COMMAND        the tool and its arguments, a ;-separated list
#   INPUT          a file to give as standard input (optional)
#   STATUS         the exit status expected (default 0)
#   OUT_FILE       a file whose contents standard output must equal
#   OUT_REGEX      a regular expression standard output must match
#   ERR_TEXT       what standard error must equal ("" when not given: it must be empty),
#                  with @NL@ standing for a line break
#   ERR_REGEX      a regular expression standard error must match instead
#   ERR_FILE       a file whose contents standard error must equal instead, with @PROGRAM@
#                  in it standing for the value of PROGRAM
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
set(input_args)
if(DEFINED INPUT)
  set(input_args INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${COMMAND} ${input_args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(DEFINED OUT_FILE)
  file(READ ${OUT_FILE} expected)
  if(NOT out STREQUAL expected)
    string(APPEND failures "standard output differs from ${OUT_FILE}:\n--- got\n${out}--- expected\n${expected}")
  endif()
endif()
if(DEFINED OUT_REGEX AND NOT out MATCHES "${OUT_REGEX}")
  string(APPEND failures "standard output does not match ${OUT_REGEX}:\n${out}")
endif()
if(DEFINED ERR_FILE)
  file(READ ${ERR_FILE} expected_err)
  string(REPLACE "@PROGRAM@" "${PROGRAM}" expected_err "${expected_err}")
  if(NOT err STREQUAL expected_err)
    string(APPEND failures "standard error differs from ${ERR_FILE}:\n--- got\n${err}--- expected\n${expected_err}")
  endif()
elseif(DEFINED ERR_REGEX)
  if(NOT err MATCHES "${ERR_REGEX}")
    string(APPEND failures "standard error does not match ${ERR_REGEX}:\n${err}")
  endif()
else()
  if(NOT DEFINED ERR_TEXT)
    set(ERR_TEXT "")
  endif()
  string(REPLACE "@NL@" "\n" expected_err "${ERR_TEXT}")
  if(NOT err STREQUAL expected_err)
    string(APPEND failures "standard error:\n--- got\n${err}--- expected\n${expected_err}")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${COMMAND}\n${failures}")
endif()
