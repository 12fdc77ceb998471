# Shared build helpers.

# Debug information in optimised GCC builds is line tables only (-g1):
# backtraces, profilers and sanitizer reports keep function, file and line;
# the debugger loses the variables. Describing every variable's location
# through the optimiser takes about a quarter of a unit's compile, and the
# generated code is the same. A Debug build has full information.
add_compile_options($<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:RelWithDebInfo>>:-g1>)

# Precompiled headers. The standard, Qt Widgets and GoogleTest headers make
# up most of what a unit parses; each kind (cmake/precompiled/KIND.h) is
# compiled once, by a small donor target, and every target of that kind
# reuses it. A kind's targets share their compile flags, as a precompiled
# header needs; -Winvalid-pch says so should one be refused. Configure with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to build without them.
#
# hgsd_precompiled_headers(TARGET KIND)
#   KIND is Standard, Widgets, Tests or GuiTests. The tests' donors are made
#   in the tests' folder, whose compile options the test targets share.
#   Units without windows never get the Qt headers, whose keywords (slots,
#   signals, emit) would take names from plain code.
#
# GCC 12 reports out-of-bounds copies in std::string's own inline code
# (operator+ on a moved string, the short-string buffer) once the standard
# headers come precompiled, where the same units compiled from text give
# none: false reports of that compiler, silenced for it alone.
function(hgsd_precompiled_options target)
  set(gcc12 $<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>
    $<${gcc12}:-Wno-array-bounds> $<${gcc12}:-Wno-stringop-overflow> $<${gcc12}:-Wno-stringop-overread>)
endfunction()

function(hgsd_precompiled_headers target kind)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(donor hgsd_precompiled_${kind})
  if(NOT TARGET ${donor})
    set(source ${PROJECT_BINARY_DIR}/hgsd_precompiled.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The donor of a precompiled header compiles nothing of its own.\n")
    endif()
    add_library(${donor} OBJECT ${source})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    if(kind MATCHES "Widgets|GuiTests")
      target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    endif()
    if(kind MATCHES "Tests")
      target_link_libraries(${donor} PRIVATE GTest::gtest)
    endif()
    hgsd_precompiled_options(${donor})
    target_precompile_headers(${donor} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/precompiled/${kind}.h>)
  endif()
  hgsd_precompiled_options(${target})
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# The libraries whose folders hold windows; the others (and the rooms that
# include no Qt Widgets header) get the standard headers only.
set(HGSD_WIDGET_DEPS Qt6::Widgets hgsd_foundation hgsd_forms hgsd_controls
  hgsd_viewer_dialogs hgsd_viewer hgsd_monitor hgsd_users)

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
  set(kind Standard)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep IN_LIST HGSD_WIDGET_DEPS)
      set(kind Widgets)
    endif()
  endforeach()
  hgsd_precompiled_headers(${name} ${kind})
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
  if(ARG_GUI)
    hgsd_precompiled_headers(${name} GuiTests)
  else()
    hgsd_precompiled_headers(${name} Tests)
  endif()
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
    hgsd_precompiled_headers(${prefix}_support Tests)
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
