# Installs from before the clock service shipped <prefix>/lib/bellwarden/
# bellwarden-helper with the capabilities cap_sys_time and
# cap_net_bind_service: through it any local user could set the clock. Those
# installs took any prefix, so this one looks wherever they could have put
# it: its own prefix, /usr, /usr/local, /opt and every folder in /opt. Each
# one found is removed (a link as the link), and said; one that cannot be
# removed is named, so that an administrator can. The Debian package's
# maintainer scripts do the same (packaging/debian/postinst).
install(CODE [[
  set(bw_root "$ENV{DESTDIR}")
  file(GLOB bw_opt_prefixes LIST_DIRECTORIES true "${bw_root}/opt/*")
  set(bw_prefixes "${bw_root}${CMAKE_INSTALL_PREFIX}" "${bw_root}/usr" "${bw_root}/usr/local" "${bw_root}/opt")
  foreach(bw_opt ${bw_opt_prefixes})
    if(IS_DIRECTORY "${bw_opt}" AND NOT IS_SYMLINK "${bw_opt}")
      list(APPEND bw_prefixes "${bw_opt}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES bw_prefixes)
  foreach(bw_prefix ${bw_prefixes})
    set(bw_old_helper "${bw_prefix}/lib/bellwarden/bellwarden-helper")
    if(NOT EXISTS "${bw_old_helper}" AND NOT IS_SYMLINK "${bw_old_helper}")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E rm -f "${bw_old_helper}" RESULT_VARIABLE bw_failed)
    if(EXISTS "${bw_old_helper}" OR IS_SYMLINK "${bw_old_helper}")
      message(WARNING "The old capability helper ${bw_old_helper} could not be removed; "
                      "it lets any local user set the clock: remove it as root.")
      continue()
    endif()
    message(STATUS "Removed the old capability helper: ${bw_old_helper}")
    get_filename_component(bw_old_folder "${bw_old_helper}" DIRECTORY)
    file(GLOB bw_left "${bw_old_folder}/*")
    if(NOT bw_left)
      file(REMOVE_RECURSE "${bw_old_folder}")
    endif()
  endforeach()
]])

# The package's maintainer scripts: postinst removes the old helper, prerm
# stops the service, postrm (purge) the service's state folder.
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
     ${CMAKE_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
list(REMOVE_DUPLICATES CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
