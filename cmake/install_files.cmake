# What `cmake --install` and the Debian package put beside bin/sorvani: a
# desktop entry, hicolor icons and AppStream metainfo, all named by the
# identifier in the host settings, so the desktop matches the running window
# (its WM_CLASS and app id) to the entry and the icon.
#
# Everything is installed in the component below; the test builds of the
# program are never installed.
include(GNUInstallDirs)

set(SORVANI_INSTALL_COMPONENT app)
set(SORVANI_DESKTOP_CATEGORIES "Development;" CACHE STRING
    "Categories of the desktop entry, for the site the program is built for")
set(SORVANI_RELEASE_DATE "2026-12-17" CACHE STRING
    "Date of the release named by the host settings' version (YYYY-MM-DD), for the metainfo")

block(SCOPE_FOR VARIABLES PROPAGATE SORVANI_APP_PRODUCT_NAME SORVANI_APP_IDENTIFIER SORVANI_APP_VERSION
      SORVANI_APP_AUTHOR SORVANI_APP_DESCRIPTION SORVANI_APP_ICON)
  set(host_doc "${SORVANI_CONFIG_DIR}/host_settings.json")
  file(READ "${host_doc}" hs)
  foreach(key product_name identifier description version author)
    string(JSON value ERROR_VARIABLE error GET "${hs}" ${key})
    if(error OR value STREQUAL "")
      message(FATAL_ERROR "${host_doc}: \"${key}\" is needed for the desktop entry and the package")
    endif()
    string(TOUPPER "${key}" upper)
    set(APP_${upper} "${value}")
  endforeach()
  # The identifier names files and is the window's class: reverse-DNS only.
  if(NOT APP_IDENTIFIER MATCHES "^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$")
    message(FATAL_ERROR "${host_doc}: identifier \"${APP_IDENTIFIER}\" is not a reverse-DNS name like com.example.app")
  endif()
  if(NOT SORVANI_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "SORVANI_RELEASE_DATE \"${SORVANI_RELEASE_DATE}\" is not YYYY-MM-DD")
  endif()

  # The desktop entry's values are single lines; the metainfo's are XML text.
  foreach(key PRODUCT_NAME DESCRIPTION)
    string(REGEX REPLACE "[\r\n]+" " " line "${APP_${key}}")
    string(REPLACE "\\" "\\\\" line "${line}")
    set(DESKTOP_${key} "${line}")
  endforeach()
  foreach(key PRODUCT_NAME DESCRIPTION AUTHOR)
    string(REPLACE "&" "&amp;" xml "${APP_${key}}")
    string(REPLACE "<" "&lt;" xml "${xml}")
    string(REPLACE ">" "&gt;" xml "${xml}")
    set(XML_${key} "${xml}")
  endforeach()
  set(APP_BINARY sorvani)
  set(APP_CATEGORIES "${SORVANI_DESKTOP_CATEGORIES}")
  set(APP_RELEASE_DATE "${SORVANI_RELEASE_DATE}")

  set(out "${PROJECT_BINARY_DIR}/desktop_files")
  set(desktop "${out}/${APP_IDENTIFIER}.desktop")
  set(metainfo "${out}/${APP_IDENTIFIER}.metainfo.xml")
  configure_file("${PROJECT_SOURCE_DIR}/dist/app.desktop.in" "${desktop}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/dist/app.metainfo.xml.in" "${metainfo}" @ONLY)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${host_doc}")

  # Square icons from the window icon: scaled to fit, centred on transparency.
  string(JSON window_icon GET "${hs}" bundle window_icon)
  set(source_icon "${PROJECT_SOURCE_DIR}/${window_icon}")
  find_program(SORVANI_CONVERT convert)
  set(icons "")
  foreach(size 48 64 128 256)
    set(icon "${out}/icons/${size}x${size}/${APP_IDENTIFIER}.png")
    if(SORVANI_CONVERT)
      # No time chunks, so the same source gives the same bytes.
      set(make_icon "${SORVANI_CONVERT}" "${source_icon}" -background none -gravity center
          -resize ${size}x${size} -extent ${size}x${size} -depth 8 -strip
          -define png:exclude-chunks=date,time "PNG32:${icon}")
    else()
      set(make_icon "${CMAKE_COMMAND}" -E echo
          "error: ImageMagick's convert is needed to make the icons for installing (apt-get install imagemagick)"
          COMMAND "${CMAKE_COMMAND}" -E false)
    endif()
    add_custom_command(OUTPUT "${icon}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${out}/icons/${size}x${size}"
      COMMAND ${make_icon}
      DEPENDS "${source_icon}"
      COMMENT "Making the ${size}x${size} icon"
      VERBATIM)
    list(APPEND icons "${icon}")
  endforeach()
  if(NOT SORVANI_CONVERT)
    message(WARNING "ImageMagick's convert was not found: building for installing or packaging will fail")
  endif()
  add_custom_target(sorvani-desktop-files ALL DEPENDS ${icons})

  # A missing icon otherwise fails with a bare "cannot find" deep in the install.
  install(CODE "
    set(icons [[${icons}]])
    foreach(icon IN LISTS icons)
      if(NOT EXISTS \"\${icon}\")
        message(FATAL_ERROR \"\${icon} is missing: build the sorvani-desktop-files target before installing\")
      endif()
    endforeach()" COMPONENT ${SORVANI_INSTALL_COMPONENT})
  foreach(icon IN LISTS icons)
    cmake_path(GET icon PARENT_PATH dir)
    cmake_path(GET dir FILENAME size)
    install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
            COMPONENT ${SORVANI_INSTALL_COMPONENT})
  endforeach()
  install(FILES "${desktop}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
          COMPONENT ${SORVANI_INSTALL_COMPONENT})
  install(FILES "${metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
          COMPONENT ${SORVANI_INSTALL_COMPONENT})

  foreach(key PRODUCT_NAME IDENTIFIER VERSION AUTHOR DESCRIPTION)
    set(SORVANI_APP_${key} "${APP_${key}}")
  endforeach()
  set(SORVANI_APP_ICON "${source_icon}")
endblock()
