# Desktop integration of the suite's programs: install rules, desktop
# entries and icons. See cmake/README.md.
#
# hgsd_desktop_program(TARGET)
#   TARGET is one of the six programs listed below. Installs it into
#   bin/, its desktop entry share/applications/<id>.desktop, and its icon
#   into share/icons/hicolor/ (scalable SVG and PNG at every size of
#   HGSD_ICON_SIZES). The PNGs are rendered from desktop/icons/<id>.svg
#   with rsvg-convert at build time and also compiled into the program
#   (resources ":/desktop/<size>.png"), and HGSD_DESKTOP_ID is defined for
#   its sources: the program's main calls SetDesktopIdentity(HGSD_DESKTOP_ID)
#   (platform/DesktopIdentity.h) so that its windows carry the same icon and
#   the desktop matches them to the entry.

find_program(HGSD_RSVG_CONVERT rsvg-convert REQUIRED)

set(HGSD_ICON_SIZES 16 22 24 32 48 64 128 256)
set(HGSD_ICON_DIR ${PROJECT_SOURCE_DIR}/desktop/icons)
# Shared data of the installed programs (help pages) below share/.
set(HGSD_DATA_NAME hgsd)

# The desktop entries: id (file name of the entry and the icon), Name,
# GenericName, Comment, Categories (the desktop menu's category names, written
# with "," here since ";" separates CMake's list items).
function(_hgsd_desktop_entry program id name generic comment categories)
  set(HGSD_DESKTOP_${program} "${id}" "${name}" "${generic}" "${comment}" "${categories}" PARENT_SCOPE)
endfunction()
_hgsd_desktop_entry(Vellx32 hgsd-vellx32 "Vellicor IV" "Spooled File Viewer"
  "List, view, print, convert and mail the host's spooled files" "Office,Viewer,")
_hgsd_desktop_entry(VellMon hgsd-vellmon "Vellicor IV Monitor" "Spooled File Monitor"
  "Download and file the spooled files the host sends" "Office,")
_hgsd_desktop_entry(VellUsers hgsd-vellusers "Vellicor IV Users" "Spooled File User Security"
  "Maintain the host's user security records and queue lists" "System,Security,")
_hgsd_desktop_entry(Vellx32Cfg hgsd-vellx32cfg "Vellicor IV Configuration" "Spooled File Viewer Settings"
  "Edit the host systems and the settings of the Vellicor programs" "Settings,")
_hgsd_desktop_entry(VellMonCfg hgsd-vellmoncfg "Vellicor IV Monitor Preferences" "Spooled File Monitor Settings"
  "Edit the preferences of the Vellicor monitor" "Settings,")
_hgsd_desktop_entry(Regscope hgsd-regscope "Regscope" "Settings Browser"
  "Browse, save and mail the settings of the Vellicor programs" "System,")

# Help pages, when the source tree has them, go below share/ once.
if(EXISTS ${PROJECT_SOURCE_DIR}/documentation)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/documentation/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/${HGSD_DATA_NAME}/documentation)
endif()

# The help pages copied into "documentation/" beside a program of the build
# tree, so that it finds them when run from there (an install puts them below
# share/, above). Programs that share a folder share one copy.
function(_hgsd_documentation_beside target)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/documentation)
    return()
  endif()
  get_target_property(bindir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT bindir)
    set(bindir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  string(MAKE_C_IDENTIFIER "hgsd_documentation_${bindir}" copy)
  if(NOT TARGET ${copy})
    file(GLOB_RECURSE pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/documentation/*)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${copy}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${bindir}/documentation
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/documentation ${bindir}/documentation
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${pages}
      COMMENT "Copying the help pages to ${bindir}/documentation"
      VERBATIM)
    add_custom_target(${copy} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy})
endfunction()

function(hgsd_desktop_program target)
  if(NOT DEFINED HGSD_DESKTOP_${target})
    message(FATAL_ERROR "hgsd_desktop_program: no desktop entry for ${target}")
  endif()
  list(GET HGSD_DESKTOP_${target} 0 id)
  list(GET HGSD_DESKTOP_${target} 1 name)
  list(GET HGSD_DESKTOP_${target} 2 generic)
  list(GET HGSD_DESKTOP_${target} 3 comment)
  list(GET HGSD_DESKTOP_${target} 4 categories)
  string(REPLACE "," ";" categories "${categories}")
  set(svg ${HGSD_ICON_DIR}/${id}.svg)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/desktop/${id})

  # The icon at every size, rendered from the one drawing.
  set(pngs)
  foreach(size IN LISTS HGSD_ICON_SIZES)
    add_custom_command(OUTPUT ${out}/${size}.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${HGSD_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
              --output=${out}/${size}.png ${svg}
      DEPENDS ${svg}
      COMMENT "Rendering the ${size}x${size} icon of ${target}"
      VERBATIM)
    list(APPEND pngs ${out}/${size}.png)
    install(FILES ${out}/${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${id}.png)
  endforeach()
  qt_add_resources(${target} ${target}_desktop_icon PREFIX /desktop BASE ${out} FILES ${pngs})
  target_compile_definitions(${target} PRIVATE HGSD_DESKTOP_ID="${id}")

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  _hgsd_documentation_beside(${target})
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # The entry names the installed program by its full path, which is known
  # only when the install runs (cmake --install --prefix).
  set(entry_in ${out}/${id}.desktop.in)
  file(WRITE ${entry_in}
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Version=1.4\n"
    "Name=${name}\n"
    "GenericName=${generic}\n"
    "Comment=${comment}\n"
    "Exec=@HGSD_EXEC@\n"
    "Icon=${id}\n"
    "Terminal=false\n"
    "Categories=${categories}\n"
    "StartupWMClass=${target}\n")
  install(CODE "
    set(HGSD_ENTRY_IN \"${entry_in}\")
    set(HGSD_ENTRY_OUT \"${out}/install/${id}.desktop\")
    set(HGSD_ENTRY_PROGRAM \"${target}\")
    set(HGSD_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(HGSD_ENTRY_DESTINATION \"${CMAKE_INSTALL_DATADIR}/applications\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")
endfunction()
