# Runs a build of the program on its target, through the emulator that runs
# the target's programs here (none for this machine's own), on logs of
# today, and checks each list byte for byte:
#   cmake -DEMULATOR=... -DPROGRAM=freshlist -DMAKE_LOG=freshlist_make_log
#         -DMODEL=freshlist_model_list -DWORK=folder [-DCASE=past-4-gib] -P lists_equal_model.cmake
# The default case: a mixed log and one of uploads only, over 700 KiB, so that
# lines cross the seams between the scan's reads (256 KiB, or 32 KiB with
# the small buffers), each list the plain model's (tests/reference_model.h).
# The log maker and the model run through the emulator too, as built for the
# target. CASE past-4-gib: a sparse log of over 4 GiB, with entries at its
# start, across the 4 GiB mark and past it, which a build with 32-bit file
# offsets would refuse or lose its place in.
cmake_minimum_required(VERSION 3.20)

find_program(SETSID setsid REQUIRED)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(COMMAND...): runs the command through the emulator, with no terminal,
# so that any text the program shows comes on standard error; sets `failure`
# when it fails or says anything. Its output goes to files, not pipes, which
# processes that an emulator leaves running (Wine's) would hold open.
function(run)
  execute_process(COMMAND ${SETSID} -w ${EMULATOR} ${ARGN} INPUT_FILE /dev/null
                  OUTPUT_FILE ${WORK}/run.out ERROR_FILE ${WORK}/run.err RESULT_VARIABLE status)
  file(READ ${WORK}/run.out out)
  file(READ ${WORK}/run.err err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    list(GET ARGN 0 program)
    get_filename_component(program ${program} NAME)
    set(failure "${program} ended with ${status}: ${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

# Sets `failure` in the caller when the run on the day's stamp DAY went
# wrong; what it checked goes to the test's output.
function(lists_equal_model day)
  foreach(shape IN ITEMS mixed uploads)
    set(log ${WORK}/${shape}.log)
    foreach(step IN ITEMS "${MAKE_LOG};${shape};716800;${day};${log}"
                          "${PROGRAM};${log};${log}.list"
                          "${MODEL};${log};${day};${log}.model")
      run(${step})
      if(failure)
        set(failure "${failure}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    file(SIZE ${log}.model model_size)
    if(model_size EQUAL 0)
      set(failure "the model lists nothing of ${day} in ${shape}.log" PARENT_SCOPE)
      return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${log}.list ${log}.model
                    RESULT_VARIABLE differ)
    if(differ)
      set(failure "the program and the model list ${shape}.log differently (${log}.list, ${log}.model)"
          PARENT_SCOPE)
      return()
    endif()
    file(STRINGS ${log}.model lines)
    list(LENGTH lines count)
    message(STATUS "${shape}.log: ${count} list lines, the model's")
  endforeach()
endfunction()

function(past_4_gib day)
  set(log ${WORK}/sparse.log)
  set(entry " U,C:\\PCB\\UPLOAD\\GAME.ZIP,${day},14:03,@NAME@,1048576,2400\r\n")
  string(REPLACE @NAME@ FIRST first "${entry}")
  file(WRITE ${log} "${first}")
  # A hole of NUL bytes, one line of 4 GiB, up to just before the mark.
  execute_process(COMMAND truncate -s 4294967276 ${log} RESULT_VARIABLE status)
  file(SIZE ${log} size)
  if(NOT status EQUAL 0 OR NOT size EQUAL 4294967276)
    set(failure "could not make a sparse log of 4 GiB" PARENT_SCOPE)
    return()
  endif()
  file(APPEND ${log} "\r\n")
  foreach(name IN ITEMS ACROSS PAST)
    string(REPLACE @NAME@ ${name} line "${entry}")
    file(APPEND ${log} "${line}")
  endforeach()
  string(REPLACE "${day}" 01-01-2000 old "${entry}")
  string(REPLACE @NAME@ OLD old "${old}")
  file(APPEND ${log} "${old}")
  run(${PROGRAM} ${log} ${log}.list)
  if(failure)
    set(failure "${failure}" PARENT_SCOPE)
    return()
  endif()
  # In hexadecimal: a text read drops the CRs.
  file(READ ${log}.list list HEX)
  string(HEX "FIRST,\r\nACROSS,\r\nPAST,\r\n" want)
  if(NOT list STREQUAL want)
    set(failure "the program lists sparse.log as (in hexadecimal) ${list}" PARENT_SCOPE)
    return()
  endif()
  message(STATUS "sparse.log: ${size} bytes and more, its three entries of the day listed")
endfunction()

if(NOT DEFINED CASE)
  set(CASE lists-equal-model)
endif()
string(REPLACE - _ check ${CASE})
# The program lists the day it runs on: a run across midnight is made again.
foreach(attempt 1 2)
  string(TIMESTAMP day "%m-%d-%Y")
  set(failure "")
  cmake_language(CALL ${check} ${day})
  string(TIMESTAMP after "%m-%d-%Y")
  if(after STREQUAL day)
    if(failure)
      message(FATAL_ERROR "${failure}")
    endif()
    file(REMOVE_RECURSE ${WORK})
    return()
  endif()
endforeach()
message(FATAL_ERROR "the date changed twice during the run")
