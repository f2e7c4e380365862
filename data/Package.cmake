# The Debian package, built by scripts/package with `cpack -G DEB`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wordtrie)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${WORDTRIE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "wordtrie developers")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a set of words sorted and without repeats")
# The synopsis comes from the summary above; CPack indents these lines and
# turns the empty one into a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "wordtrie is a small desktop program that keeps a set of words in a letter
trie and, after every command, shows the whole set in its window, sorted
and without repeats. Words can be added and deleted one by one, read from
a text file with one word per line, saved back, cleared, or filtered down
to the words that contain none of the letters a, o and e.

The window's texts are Russian.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${WORDTRIE_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads at run time that dpkg-shlibdeps cannot see: the X11
# platform plugin, the SVG icon plugin, Qt's translations of its dialogs and
# the window's font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, fonts-dejavu-extra")
# The Wayland platform plugin: without it a Wayland session warns on every
# start and the window falls back to XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
