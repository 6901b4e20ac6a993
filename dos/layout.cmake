# Checks FRESHLST.COM against the segment it runs in and prints its layout
# (and writes it to layout.txt beside the COM):
#   cmake -DELF=freshlst.elf -DCOM=FRESHLST.COM -DNM=nm -P layout.cmake
# The linker script has refused an image that overflows already; this also
# checks that the flat file is exactly the image the linker placed.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)

function(symbol name out)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] ${name}\n")
    message(FATAL_ERROR "${ELF}: no symbol ${name}")
  endif()
  math(EXPR value "0x${CMAKE_MATCH_1}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(hex value out)
  math(EXPR text "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${text}" 2 -1 digits)
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" length)
  while(length LESS 4)
    string(PREPEND digits 0)
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "${digits}h" PARENT_SCOPE)
endfunction()

# The scan in the image searches 32-bit words, the widest word a 386 has, and
# nothing else: a vector search would cost room and, on a 16-bit target,
# speed. Searches are named in the mangled symbols as NameSearch; that of
# 32-bit words is PortableSearch (upload/search/portable.h).
string(REGEX MATCHALL "[0-9]+[A-Za-z]*Search" searches "${symbols}")
list(TRANSFORM searches REPLACE "^[0-9]+" "")
list(REMOVE_DUPLICATES searches)
if(NOT searches STREQUAL "PortableSearch")
  message(FATAL_ERROR "${ELF}: the scan on other searches than of 32-bit words: ${searches}")
endif()

symbol(dos_image_end image_end)
symbol(dos_bss_start bss_start)
symbol(dos_bss_end bss_end)
symbol(dos_stack_bottom stack_bottom)
symbol(dos_stack_top stack_top)

file(SIZE ${COM} size)
math(EXPR image "${image_end} - 256")
if(NOT size EQUAL image)
  message(FATAL_ERROR "${COM}: ${size} bytes, but the image from 0100h to its end is ${image}")
endif()
if(stack_top GREATER 65520)
  message(FATAL_ERROR "${COM}: the stack ends past FFF0h, outside the segment")
endif()

math(EXPR bss "${bss_end} - ${bss_start}")
math(EXPR stack "${stack_top} - ${stack_bottom}")
math(EXPR spare "65536 - ${stack_top}")
# Each range with its first and its last byte.
foreach(place IN ITEMS image_end bss_end stack_top)
  math(EXPR ${place} "${${place}} - 1")
endforeach()
foreach(place IN ITEMS image_end bss_start bss_end stack_bottom stack_top)
  hex(${${place}} ${place}_hex)
endforeach()
# Printed, and written beside the COM (layout.txt) for tools/test-dos, which
# holds doc/dos.md's copy of these lines against it.
set(layout "FRESHLST.COM: ${size} bytes
  0000h-00FFh  PSP
  0100h-${image_end_hex}  code and data, ${size} bytes
  ${bss_start_hex}-${bss_end_hex}  buffers and other zeroed data, ${bss} bytes
  ${stack_bottom_hex}-${stack_top_hex}  stack, ${stack} bytes
  ${spare} bytes of the 64 KB segment left over
")
string(REGEX REPLACE "\n$" "" lines "${layout}")
string(REPLACE "\n" ";" lines "${lines}")
foreach(line IN LISTS lines)
  message(STATUS "${line}")
endforeach()
get_filename_component(folder ${COM} DIRECTORY)
file(WRITE ${folder}/layout.txt "${layout}")
