# Every library the project links, found once here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(CURL REQUIRED)
pkg_check_modules(OSIP2 REQUIRED IMPORTED_TARGET libosip2)
pkg_check_modules(PORTAUDIO REQUIRED portaudio-2.0)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
# Where the X server shows a window (platform/gui/ScreenPlace), which Qt's
# own record can miss under a window manager.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The voice engine opens libavcodec at run time (on the first G.723.1 use):
# it compiles against the headers and links only the loader.
add_library(hb_avcodec_headers INTERFACE)
target_include_directories(hb_avcodec_headers SYSTEM INTERFACE ${AVCODEC_INCLUDE_DIRS})
target_link_libraries(hb_avcodec_headers INTERFACE ${CMAKE_DL_LIBS})
# PortAudio is opened at run time too (platform/PortAudioLibrary), when a
# sound device is first used.
add_library(hb_portaudio_headers INTERFACE)
target_include_directories(hb_portaudio_headers SYSTEM INTERFACE ${PORTAUDIO_INCLUDE_DIRS})
target_link_libraries(hb_portaudio_headers INTERFACE ${CMAKE_DL_LIBS})
# libcurl is opened at run time as well (dialer/provisioning/CurlLibrary),
# with the first download.
add_library(hb_curl_headers INTERFACE)
get_target_property(HB_CURL_INCLUDES CURL::libcurl INTERFACE_INCLUDE_DIRECTORIES)
if(HB_CURL_INCLUDES)
  target_include_directories(hb_curl_headers SYSTEM INTERFACE ${HB_CURL_INCLUDES})
endif()
target_link_libraries(hb_curl_headers INTERFACE ${CMAKE_DL_LIBS})
find_library(BCG729_LIB bcg729 REQUIRED)
find_path(BCG729_INCLUDE bcg729/decoder.h REQUIRED)
add_library(hb_bcg729 INTERFACE)
target_link_libraries(hb_bcg729 INTERFACE ${BCG729_LIB})
target_include_directories(hb_bcg729 SYSTEM INTERFACE ${BCG729_INCLUDE})
if(HB_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(HB_BENCH)
  find_package(benchmark REQUIRED)
endif()
