# One library target per source folder. The folder's sources are globbed so
# that adding a file needs no edit here; a folder with no sources yet becomes
# an interface library so that dependants link against it all the same.
#
# SUBDIRS names subfolders whose sources belong to the same library; EXCLUDE
# names sources (relative to the folder) that belong to another target.
#
#   hb_folder_library(NAME name [SHARED] [DIR dir] [SUBDIRS ...] [EXCLUDE ...]
#                     [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(hb_folder_library)
  cmake_parse_arguments(A "SHARED" "NAME;DIR" "SUBDIRS;EXCLUDE;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(patterns ${A_DIR}/*.cpp ${A_DIR}/*.c)
  foreach(sub ${A_SUBDIRS})
    list(APPEND patterns ${A_DIR}/${sub}/*.cpp ${A_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  foreach(excluded ${A_EXCLUDE})
    list(REMOVE_ITEM sources ${A_DIR}/${excluded})
  endforeach()
  if(sources)
    if(A_SHARED)
      add_library(${A_NAME} SHARED ${sources})
    else()
      add_library(${A_NAME} STATIC ${sources})
    endif()
    target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    hb_apply_build_flags(${A_NAME})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_PUBLIC_DEPS})
  endif()
endfunction()

# One GoogleTest binary per tested folder: tests/<folder>/*.cpp, and the
# tests of the subfolders named after SUBDIRS (a folder whose product is
# grouped in subfolders mirrors them). A nested folder's binary is named
# with "_" for "/". REAL_TIME marks a binary whose tests measure real-time
# behaviour: they carry the "lab" label (one more run when they fail), run
# alone, and run in the real-time scheduling class where the system allows
# it (tests/run-real-time.sh), so that other work on a shared machine does
# not decide what they measure.
#
#   hb_folder_tests(folder [SUBDIRS ...] [REAL_TIME] deps...)
function(hb_folder_tests folder)
  cmake_parse_arguments(A "REAL_TIME" "" "SUBDIRS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(sub ${A_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target test_${folder})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${A_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  hb_apply_build_flags(${target})
  target_compile_definitions(${target} PRIVATE
    HB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A private home per binary inside the build tree, so that no test reads or
  # seeds the user's own settings and program folder; the program creates the
  # folders 0700 on first use. Tests that need one of their own set it.
  set(home ${PROJECT_BINARY_DIR}/test-home/${folder})
  set(schedule)
  if(A_REAL_TIME)
    list(APPEND schedule LABELS lab RUN_SERIAL TRUE)
    # Discovery and every test run through the wrapper.
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/run-real-time.sh")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config"
      ${schedule})
endfunction()
