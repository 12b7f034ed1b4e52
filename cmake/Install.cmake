# The installed tree on Linux (cmake --install), relocatable: nothing in it
# names the prefix.
#   include/                      zuzovEraVe.h, zuzovEraVe.hpp
#   lib/                          lib<variant>.so.1.0.0 and its links
#   lib/cmake/zuzovEraVe/         the CMake package (zuzovEraVe::<variant>)
#   lib/pkgconfig/                zuzovEraVe-<variant>.pc
#   lib/zuzovEraVe/sim/           the simulated driver, private
#   bin/zev                       the tool
#   share/doc/zuzovEraVe/         the manual, the licence, the changelog
include(CMakePackageConfigHelpers)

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
  configure_file(${PROJECT_SOURCE_DIR}/cmake/zuzovEraVe.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/zuzovEraVe-${ZEV_PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/zuzovEraVe-${ZEV_PC_NAME}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME simulator.md)
