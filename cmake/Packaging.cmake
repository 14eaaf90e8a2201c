# The Debian package: `cpack -G DEB` in a build folder makes
# velmuro_<version>_<arch>.deb from what `cmake --install` puts in place,
# under /usr whatever prefix the build was configured with.

set(VELMURO_PACKAGE_MAINTAINER "Velmuro maintainers <maintainers@velmuro.example>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmuro)
set(CPACK_PACKAGE_VENDOR "The Velmuro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMURO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Computed from the programs and the message-box module by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Velmuro1 follows GNOME's palette, dark or light, through Qt's GTK theme
# (without it, the window stays light); its window is native on Wayland with
# Qt's Wayland plugin (without it, it opens through Xwayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme, qt6-wayland")
# The Wayland compositors that keep no wallpaper of their own show it through
# swaybg, which Velmuro starts; it is of no use on the other desktops.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "swaybg")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Velmuro makes a bitmap, chosen at random from a folder, the desktop wallpaper.
Velmuro1 is a small window: type a folder and press Change for another
bitmap each time. Velmuro2 shows no window: it takes the folder from its
settings file, changes the wallpaper once and ends; the package brings a
systemd user timer and a login entry that run it. A few bitmaps of
Velmuro's own are the folder until you choose one.
.
It works with GNOME, KDE Plasma, Xfce, Cinnamon, MATE, Budgie, LXQt, LXDE,
sway, Hyprland, river, labwc, niri, wayfire and the other Wayland
compositors (with swaybg), and other X11 window managers.")

# The copyright notice and the change log that every Debian package carries
# in its documentation folder; only the package needs them.
set(debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${debian_doc})
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright ${debian_doc}/copyright COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian-changelog @ONLY)
find_program(VELMURO_GZIP gzip REQUIRED)
execute_process(COMMAND ${VELMURO_GZIP} -9nc ${PROJECT_BINARY_DIR}/debian-changelog
                OUTPUT_FILE ${debian_doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_INSTALLED_DIRECTORIES "${debian_doc};${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/velmuro")

include(CPack)
