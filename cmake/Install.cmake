# The installed tree on Linux (cmake --install), relocatable: nothing in it
# names the prefix.
#   include/                      zuzovEraVe.h, zuzovEraVe.hpp
#   lib/                          lib<variant>.so.1.0.0 and its links
#   lib/cmake/zuzovEraVe/         the CMake package (zuzovEraVe::<variant>,
#                                 zuzovEraVe::zuzovEraVe: the default variant)
#   lib/pkgconfig/                zuzovEraVe-<variant>.pc, zuzovEraVe.pc (default)
#   lib/zuzovEraVe/sim/           the simulated driver, private
#   lib/udev/rules.d/             the udev rule
#   bin/zev                       the tool
#   share/man/man1, man3          zev(1), zuzovEraVe(3)
#   share/doc/zuzovEraVe/         the README, the manual, the simulator's notes,
#                                 the licence, the changelog
#   share/zuzovEraVe/examples/    the example rig in C, C++, Python and C#
#   share/zuzovEraVe/python/      the Python package's source (pip install)
#   share/zuzovEraVe/dotnet/      the C# binding, one source file
include(CMakePackageConfigHelpers)

# The variant behind the names without one (zuzovEraVe.pc,
# zuzovEraVe::zuzovEraVe): DADADAZ4, the 64-bit library, which zev and the
# C# binding also use by default in a 64-bit process. The port functions are
# the same in every variant; only the plug-in functions differ.
set(ZEV_DEFAULT_VARIANT DADADAZ4)
set(ZEV_DEFAULT_TARGET ${ZEV_${ZEV_DEFAULT_VARIANT}_TARGET})

install(FILES ${PROJECT_SOURCE_DIR}/include/zuzovEraVe.h ${PROJECT_SOURCE_DIR}/include/zuzovEraVe.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(zev_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zuzovEraVe)
install(EXPORT zuzovEraVeTargets NAMESPACE zuzovEraVe:: DESTINATION ${zev_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zuzovEraVeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zuzovEraVeConfig.cmake
                              INSTALL_DESTINATION ${zev_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zuzovEraVeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zuzovEraVeConfig.cmake
              ${PROJECT_BINARY_DIR}/zuzovEraVeConfigVersion.cmake
        DESTINATION ${zev_cmake_dir})

foreach(lib IN LISTS ZEV_BUILD_VARIANTS)
  set(ZEV_PC_NAME ${ZEV_${lib}_TARGET})
  set(ZEV_PC_LIBRARY ${lib})
  set(ZEV_PC_FILE zuzovEraVe-${ZEV_PC_NAME})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/zuzovEraVe.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${ZEV_PC_FILE}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${ZEV_PC_FILE}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
set(ZEV_PC_NAME ${ZEV_DEFAULT_TARGET})
set(ZEV_PC_LIBRARY "${ZEV_DEFAULT_VARIANT} (the default variant)")
set(ZEV_PC_FILE zuzovEraVe)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zuzovEraVe.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/zuzovEraVe.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/zuzovEraVe.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The documents, with their links pointing where their targets are
# installed (tools/ship_docs.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB zev_doc_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md
     ${PROJECT_SOURCE_DIR}/docs/*.png)
set(zev_shipped ${PROJECT_BINARY_DIR}/shipped-docs)
add_custom_command(
  OUTPUT ${zev_shipped}/share/doc/zuzovEraVe/README.md
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zev_shipped}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/ship_docs.py copy installed
          ${PROJECT_SOURCE_DIR} ${zev_shipped}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/ship_docs.py ${zev_doc_sources} ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/sim/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(shipped_docs ALL DEPENDS ${zev_shipped}/share/doc/zuzovEraVe/README.md)
install(DIRECTORY ${zev_shipped}/share/doc/zuzovEraVe/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The examples and the sources of the bindings.
set(zev_share ${CMAKE_INSTALL_DATAROOTDIR}/zuzovEraVe)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${zev_share}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/ DESTINATION ${zev_share}/python
        PATTERN __pycache__ EXCLUDE PATTERN tests EXCLUDE PATTERN "*.egg-info" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/bindings/dotnet/ZuzovEraVe.cs DESTINATION ${zev_share}/dotnet)
