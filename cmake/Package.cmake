# `make deb`: one Debian package of everything `cmake --install` puts in
# place, under /usr. Its dependencies are the shared libraries the programs
# link, found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TOOLS_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOOLS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The glyphs the viewer shows for control bytes in names and texts; not a
# library, so dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-symbola")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer, ripper and converters for LucasArts adventure game files")
# The long description; CPack puts the summary above it and indents each line
# as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tools for people who dig into the resource files of classic LucasArts
adventure games.
.
tovrinview, a bundle viewer (Qt 6), opens a LAB bundle (.lab, .m4b), lists
its entries, shows bitmaps, TGA images, tile screens and font sheets, edits
text tables, plays AIF sounds, converts pictures to BMP and extracts every
entry. tovrin does the same from the command line, and also packs folders
into bundles and replaces, adds and removes entries.
.
pakvel, a costume ripper (Allegro 4), browses the costume pictures and
animations of a LEC resource file and saves them as PCX files;
pakvel-export writes every costume picture and animation of a LEC file as
PNG and GIF files with a JSON manifest, and pakvel-import puts edited
pictures back into the LEC file and its index file.")
# Binaries without their debugging sections; directories 0755 whatever the
# builder's umask.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only what is installed goes in: not the source or the build folder.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
