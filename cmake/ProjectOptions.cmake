# Compile options shared by every target of the project.
add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
  # The sanitized tree keeps line tables only (-g1): the sanitizers' reports and stacks name file
  # and line, and the tree compiles, links and fills the disk in far less than with full debug
  # information. For a debugger's variables, configure a tree of its own without QV_SANITIZE.
  target_compile_options(qv_options INTERFACE $<$<CONFIG:Debug>:-g1>)
endif()
# ThreadSanitizer: a build of its own (it cannot share a process with AddressSanitizer), for the
# tests labelled tsan that drive the threads of a backup through the real code.
option(QV_TSAN "Build with ThreadSanitizer (not together with QV_SANITIZE)" OFF)
if(QV_TSAN)
  if(QV_SANITIZE)
    message(FATAL_ERROR "QV_TSAN and QV_SANITIZE exclude each other: use a build folder for each")
  endif()
  target_compile_options(qv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=thread)
endif()

# qv_library(name SOURCES ... LIBS ...): a static library of the project.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC qv_options ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# qv_gui_test(name SOURCES ... LIBS ... [KIT_MAIN | GTEST_MAIN]): a GoogleTest program for the X
# display ./test.sh starts. Its tests share the display, pointer and screen, so they run one at a
# time (label gui, resource x-display). KIT_MAIN adds the kit's GUI test main (it starts wx only
# when tests run, so that listing them needs no display); GTEST_MAIN links GoogleTest's; without
# either the sources bring their own. QV_SCREENSHOT_FOLDER names where screenshots go.
function(qv_gui_test name)
  cmake_parse_arguments(ARG "KIT_MAIN;GTEST_MAIN" "" "SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(main GTest::gtest)
  if(ARG_KIT_MAIN)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/platform/ui/gui/GuiTestMain.cpp)
  elseif(ARG_GTEST_MAIN)
    set(main GTest::gtest_main)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE qv_options qv_testsupport ${ARG_LIBS} GTest::gmock ${main})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QV_SCREENSHOT_FOLDER="${CMAKE_BINARY_DIR}/screenshots")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS gui RESOURCE_LOCK x-display
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# qv_test(name SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program, each test its own ctest case.
# Test programs live outside the program folder so that no test sees another's data files.
function(qv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options qv_testsupport ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(environment "")
  if(QV_TSAN)
    set(environment "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  # The tests are listed when ctest starts, not as a step of the build: a program run the moment
  # it is linked can find its file still open for writing in a process the parallel build forked
  # meanwhile ("Text file busy"), which failed a build.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}")
  # The labels are set on the discovered tests by a script of their own that ctest reads after the
  # discovery's: passed through the discovery, a list of several labels keeps only its first.
  if(ARG_LABELS)
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
      "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()
