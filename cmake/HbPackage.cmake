# The Debian package: `cpack -G DEB` in a build folder configured without
# HB_DEV_PROVIDER (a build that lets the environment name the provider is
# never packaged). It installs under /usr, so the machine-wide classes file
# is /etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg. dpkg-shlibdeps computes the
# dependencies from the binaries; what the programs open at run time
# without linking it (libcurl, PortAudio, libavcodec and libavutil, the web
# engine's page process) is named by the package that holds it here. The
# maintainer scripts in cmake/debian/ register the web dialing control for
# every user and take the registration away again.
set(CPACK_PACKAGE_NAME halvix-brio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "SIP softphone of a telephone service provider, with its web dialing control")
set(CPACK_PACKAGE_CONTACT "Halvix_Brio developers <dev@halvix-brio.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries the programs find by their RPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/platform)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
    ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Read by cpack (cmake/HbPackageCheck.cmake), which refuses such a build.
set(CPACK_HB_DEV_PROVIDER ${HB_DEV_PROVIDER})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/HbPackageCheck.cmake)

# The Debian package holding a file of this machine, or "" when none does.
function(hb_package_of file out)
  set(${out} "" PARENT_SCOPE)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY OR NOT EXISTS "${file}")
    return()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -S "${file}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND owner MATCHES "^([^:,]+)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

string(REGEX MATCH "^[0-9]+" avcodec_major "${AVCODEC_libavcodec_VERSION}")
string(REGEX MATCH "^[0-9]+" avutil_major "${AVCODEC_libavutil_VERSION}")
set(opened libcurl.so.4 libportaudio.so.2 libavcodec.so.${avcodec_major}
    libavutil.so.${avutil_major})
set(run_time_packages)
foreach(soname ${opened})
  find_library(lib_${soname} NAMES ${soname})
  hb_package_of("${lib_${soname}}" package)
  if(NOT package)
    message(WARNING "The package will not name the package of ${soname}")
  endif()
  list(APPEND run_time_packages ${package})
endforeach()
hb_package_of("${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}/QtWebEngineProcess" package)
list(APPEND run_time_packages ${package})
list(REMOVE_DUPLICATES run_time_packages)
list(JOIN run_time_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
