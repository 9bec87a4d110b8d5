# Install-time part of the installation: the desktop menu entry and its icon,
# and the package's copyright file and changelog.
# It runs when the prefix is final (cmake --install --prefix, CPack's staging),
# with STOREMAINT_PACKAGING_SOURCE_DIR and STOREMAINT_PACKAGING_BINARY_DIR set.
#
# Desktop menus look only under the folders of XDG_DATA_DIRS (/usr/local/share
# and /usr/share by default), never under /opt. So the program's own install in
# /opt/storemaint puts its entry and icon into /usr/share, as the package does;
# any other prefix keeps them under <prefix>/share, which a desktop finds for
# /usr or /usr/local and which keeps a trial install in a scratch folder wholly
# inside that folder. DESTDIR applies to both.
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/opt/storemaint")
  set(share "/usr/share")
else()
  set(share "${prefix}/share")
endif()

# The entry starts the program by its full path: an /opt prefix is not on PATH.
set(STOREMAINT_EXECUTABLE "${prefix}/bin/storemaint")
# One generated entry per prefix, so two installs at once cannot mix them up.
string(MD5 prefix_key "${prefix}")
set(entry "${STOREMAINT_PACKAGING_BINARY_DIR}/menu-${prefix_key}/storemaint.desktop")
configure_file("${STOREMAINT_PACKAGING_SOURCE_DIR}/storemaint.desktop.in" "${entry}" @ONLY)

file(INSTALL DESTINATION "${share}/applications" TYPE FILE FILES "${entry}")
file(INSTALL DESTINATION "${share}/icons/hicolor/scalable/apps" TYPE FILE
     FILES "${STOREMAINT_PACKAGING_SOURCE_DIR}/storemaint.svg")
file(INSTALL DESTINATION "${share}/icons/hicolor/48x48/apps" TYPE FILE
     RENAME storemaint.png FILES "${STOREMAINT_PACKAGING_BINARY_DIR}/storemaint-48.png")

# The package's copyright file and changelog, where Debian keeps them.
file(INSTALL DESTINATION "${share}/doc/storemaint" TYPE FILE
     FILES "${STOREMAINT_PACKAGING_BINARY_DIR}/copyright" "${STOREMAINT_PACKAGING_BINARY_DIR}/changelog.gz")
