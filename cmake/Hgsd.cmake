# Shared build helpers.

# With debug information in an optimised build, GCC tracks each variable's
# location through every optimisation (var-tracking assignments); in the
# long functions of the tests that pass takes up to a quarter of a unit's
# compile. Without it the generated code is the same, and the debugger shows
# fewer variables where the optimiser has moved them.
add_compile_options($<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:RelWithDebInfo>>:-fno-var-tracking-assignments>)

# hgsd_library(NAME [SOURCES ...] [DEPS ...])
#   One static library from every .cpp/.h of the calling folder (or the
#   given SOURCES). DEPS are linked publicly. The repository root is on the
#   include path so code includes "folder/Header.h".
function(hgsd_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# hgsd_tests(NAME [GUI] SOURCES ... DEPS ...)
#   A GoogleTest binary registered test by test with CTest. Every test
#   process runs in its own temporary HOME, XDG folders and settings store
#   (see tests/support). GUI binaries create a QApplication on the
#   offscreen platform first.
function(hgsd_tests name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE hgsd_gui_test_main)
  else()
    target_link_libraries(${name} PRIVATE hgsd_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 120)
endfunction()

# hgsd_folder_tests(PREFIX DEPS ...)
#   The tests of one folder: every *Test.cpp becomes part of PREFIX_tests,
#   every *GuiTest.cpp part of PREFIX_gui_tests (with a QApplication).
#   The folder's *Support.cpp helpers are one object library, PREFIX_support,
#   that both binaries link.
function(hgsd_folder_tests prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB gui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*GuiTest.cpp)
  set(plain ${all})
  if(gui)
    list(REMOVE_ITEM plain ${gui})
  endif()
  # The folder's helpers (*Support.cpp), compiled once for both binaries.
  file(GLOB extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Support.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*Support.h)
  set(support)
  if(extra MATCHES "\\.cpp(;|$)")
    add_library(${prefix}_support OBJECT ${extra})
    target_link_libraries(${prefix}_support PUBLIC hgsd_test_support ${ARG_DEPS})
    set(support ${prefix}_support)
    set(extra)
  endif()
  if(plain)
    hgsd_tests(${prefix}_tests SOURCES ${plain} ${extra} DEPS ${support} ${ARG_DEPS})
  endif()
  if(gui)
    hgsd_tests(${prefix}_gui_tests GUI SOURCES ${gui} ${extra} DEPS ${support} ${ARG_DEPS})
  endif()
endfunction()
