# What `cmake --install` puts under the prefix: the server and its unit file
# with a sample of its settings, the library with its public headers, a
# pkg-config file and a CMake package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zorvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ZORVIK32 EXPORT Zorvik32Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvik32)

# The headers applications include, in the folders their includes name.
set(ZORVIK32_PUBLIC_HEADERS
  capi/zv_acces.h capi/zv_api.h capi/zv_base.h capi/zv_cursor.h capi/zv_keys.h capi/zv_paths.h
  capi/zv_save.h capi/zv_settings.h capi/zv_temp.h capi/zvq_handles.h
  descriptions/desc_queries.h descriptions/sql_texts.h
  foundation/file_api.h foundation/file_appl_api.h foundation/mem_api.h
  platform/export.h)
foreach(header ${ZORVIK32_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvik32/${folder})
endforeach()


install(EXPORT Zorvik32Targets NAMESPACE Zorvik32:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zorvik32)
configure_package_config_file(cmake/Zorvik32Config.cmake.in Zorvik32Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zorvik32)
write_basic_package_version_file(Zorvik32ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Zorvik32Config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/Zorvik32ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zorvik32)

install(FILES server/zorvik.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/zorvik)

# The pkg-config file and the unit name folders under the prefix the install
# is given (cmake --install --prefix), so they are written at install time.
install(CODE "
  set(ZORVIK_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(ZORVIK_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  set(ZORVIK_INCLUDEDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/zorvik32\")
  set(ZORVIK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(ZORVIK_SYSCONFDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}\")
  set(ZORVIK_VERSION \"${PROJECT_VERSION}\")
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zorvik32.pc\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/zorvik32.pc.in\"
                 \"\${root}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zorvik32.pc\" @ONLY)
  message(STATUS \"Installing: \${root}/lib/systemd/system/zorvik.service\")
  configure_file(\"${PROJECT_SOURCE_DIR}/server/zorvik.service\"
                 \"\${root}/lib/systemd/system/zorvik.service\" @ONLY)
")
