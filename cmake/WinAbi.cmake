# Windows build helpers: module-definition files written by tools/winabi.py
# and import libraries made from them with llvm-dlltool, so that the build
# needs no Windows SDK. Sets ZEV_ARCH (x86 or x64) for this build.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZEV_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZEV_ARCH x86)
  set(ZEV_DLLTOOL_MACHINE i386)
else()
  set(ZEV_ARCH x64)
  set(ZEV_DLLTOOL_MACHINE i386:x86-64)
endif()

set(ZEV_ABI ${PROJECT_SOURCE_DIR}/tools/winabi.py)
set(ZEV_GEN ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZEV_GEN})
# The definition files are written while configuring: configure again when
# the script or the variant table changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEV_ABI})

# zev_def(<out> <kind> [<LIB>]): a module-definition file (or, for kind
# plain-exports, a list of linker options) from winabi.py.
function(zev_def out kind)
  set(extra "")
  if(ARGC GREATER 2)
    set(extra --dll ${ARGV2})
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${ZEV_ABI} def ${kind} --arch ${ZEV_ARCH} ${extra} -o ${out}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "winabi.py def ${kind} failed")
  endif()
endfunction()

# zev_import_lib(<target> <def>): an INTERFACE target linking the import
# library llvm-dlltool builds from <def>.
function(zev_import_lib target def)
  set(lib ${ZEV_GEN}/${target}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${ZEV_DLLTOOL} -m ${ZEV_DLLTOOL_MACHINE} -k -d ${def} -l ${lib}
    DEPENDS ${def} ${ZEV_ABI} VERBATIM)
  add_custom_target(${target}_lib DEPENDS ${lib})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_lib)
  target_link_libraries(${target} INTERFACE ${lib})
endfunction()

# zev_plain_exports(<target> <LIB>): on x86, exports LIB's stdcall plug-in
# functions under their plain names, without the leading underscore and the
# @N the compiler gives them.
function(zev_plain_exports target lib)
  if(ZEV_ARCH STREQUAL "x86")
    zev_def(${ZEV_GEN}/${lib}-plain-exports.txt plain-exports ${lib})
    file(STRINGS ${ZEV_GEN}/${lib}-plain-exports.txt options)
    foreach(option IN LISTS options)
      target_link_options(${target} PRIVATE "-Wl,${option}")
    endforeach()
  endif()
endfunction()
