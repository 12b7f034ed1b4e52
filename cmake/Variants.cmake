# The plug-in variants, read from src/plugin/variants.txt (one line per
# library: name, architecture, highest unit, channel offset or "-" for no
# channel argument). Sets
#   ZEV_VARIANTS            every library in the table, in table order
#   ZEV_BUILD_VARIANTS      the libraries this build makes: all of them
#                           natively, those of ZEV_ARCH on Windows
# and for each library LIB
#   ZEV_LIB_TARGET          its target name (lower case, e.g. zuvivid)
#   ZEV_LIB_PREFIX          its plug-in function prefix (e.g. Zuvivid)
#   ZEV_LIB_ARCH            x86 or x64
#   ZEV_LIB_HIGHEST_UNIT    highest unit the plug-in functions accept
#   ZEV_LIB_HAS_CHANNEL     1 when Out and In take a channel argument
#   ZEV_LIB_CHANNEL_OFFSET  added to the channel to give the bit (0 if none)

set(ZEV_VARIANT_TABLE ${PROJECT_SOURCE_DIR}/src/plugin/variants.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEV_VARIANT_TABLE})

function(zev_read_variants)
  file(STRINGS ${ZEV_VARIANT_TABLE} lines)
  set(all "")
  set(built "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields count)
    if(count EQUAL 0)
      continue()
    endif()
    if(NOT count EQUAL 4)
      message(FATAL_ERROR "${ZEV_VARIANT_TABLE}: \"${line}\": expected library, arch, "
                          "highest unit, channel offset")
    endif()
    list(GET fields 0 lib)
    list(GET fields 1 arch)
    list(GET fields 2 highest)
    list(GET fields 3 offset)
    if(NOT lib MATCHES "^[A-Z][A-Z0-9]*$" OR lib IN_LIST all OR NOT arch MATCHES "^x(86|64)$"
       OR NOT highest MATCHES "^[0-9]+$" OR NOT offset MATCHES "^([0-9]+|-)$")
      message(FATAL_ERROR "${ZEV_VARIANT_TABLE}: bad line \"${line}\"")
    endif()
    list(APPEND all ${lib})
    if(NOT WIN32 OR arch STREQUAL ZEV_ARCH)
      list(APPEND built ${lib})
    endif()

    string(TOLOWER ${lib} target)
    string(SUBSTRING ${lib} 0 1 first)
    string(SUBSTRING ${target} 1 -1 rest)
    set(ZEV_${lib}_TARGET ${target} PARENT_SCOPE)
    set(ZEV_${lib}_PREFIX ${first}${rest} PARENT_SCOPE)
    set(ZEV_${lib}_ARCH ${arch} PARENT_SCOPE)
    set(ZEV_${lib}_HIGHEST_UNIT ${highest} PARENT_SCOPE)
    if(offset STREQUAL "-")
      set(ZEV_${lib}_HAS_CHANNEL 0 PARENT_SCOPE)
      set(ZEV_${lib}_CHANNEL_OFFSET 0 PARENT_SCOPE)
    else()
      set(ZEV_${lib}_HAS_CHANNEL 1 PARENT_SCOPE)
      set(ZEV_${lib}_CHANNEL_OFFSET ${offset} PARENT_SCOPE)
    endif()
  endforeach()
  if(NOT built)
    message(FATAL_ERROR "${ZEV_VARIANT_TABLE}: no library for this build")
  endif()
  set(ZEV_VARIANTS ${all} PARENT_SCOPE)
  set(ZEV_BUILD_VARIANTS ${built} PARENT_SCOPE)
endfunction()

zev_read_variants()

# zev_variant_definitions(<target> <LIB>): HOST_* for a test host or demo
# built for the variant LIB, and the headers it uses.
function(zev_variant_definitions target lib)
  target_compile_definitions(
    ${target} PRIVATE HOST_LIBRARY="${lib}" HOST_PREFIX=${ZEV_${lib}_PREFIX}
                      HOST_HAS_CHANNEL=${ZEV_${lib}_HAS_CHANNEL} HOST_${lib})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                ${PROJECT_SOURCE_DIR}/sim)
endfunction()

# zev_variant_sources(<target> <LIB>): the plug-in file of the variant LIB
# and the numbers of its line in the table, for a product or for a program
# built from a product's own sources.
function(zev_variant_sources target lib)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/plugin/${ZEV_${lib}_TARGET}.cpp)
  target_compile_definitions(${target} PRIVATE ZEV_VARIANT_HIGHEST_UNIT=${ZEV_${lib}_HIGHEST_UNIT}
                                               ZEV_VARIANT_HAS_CHANNEL=${ZEV_${lib}_HAS_CHANNEL})
  if(ZEV_${lib}_HAS_CHANNEL)
    target_compile_definitions(${target}
                               PRIVATE ZEV_VARIANT_CHANNEL_OFFSET=${ZEV_${lib}_CHANNEL_OFFSET})
  endif()
endfunction()
