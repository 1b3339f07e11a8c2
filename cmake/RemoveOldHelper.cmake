# Installs from before the clock service shipped lib/bellwarden/bellwarden-helper
# with the capabilities cap_sys_time and cap_net_bind_service: through it any
# local user could set the clock. Installing this version over one of them
# removes it, and says so; the Debian package's maintainer scripts do the same
# on machines where a source install left it (packaging/debian/postinst).
install(CODE [[
  set(bw_old_helper "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/bellwarden/bellwarden-helper")
  if(EXISTS "${bw_old_helper}" OR IS_SYMLINK "${bw_old_helper}")
    file(REMOVE "${bw_old_helper}")
    message(STATUS "Removed the old capability helper: ${bw_old_helper}")
    get_filename_component(bw_old_folder "${bw_old_helper}" DIRECTORY)
    file(GLOB bw_left "${bw_old_folder}/*")
    if(NOT bw_left)
      file(REMOVE_RECURSE "${bw_old_folder}")
    endif()
  endif()
]])

# The package's maintainer scripts: postinst removes the old helper, postrm
# (purge) the service's state folder.
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
     ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
