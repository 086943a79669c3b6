# make package: a Debian package of what `make install` installs, under /usr. The
# dependencies come from the shared libraries the programs use (dpkg-shlibdeps); the
# packages below are those no library names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-mass-mailer)
set(CPACK_PACKAGE_VENDOR "The Corvane Mass Mailer developers")
set(CPACK_PACKAGE_CONTACT "The Corvane Mass Mailer developers <maintainers@corvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop mass mailing and mail merge")
set(CPACK_PACKAGE_DESCRIPTION "Corvane Mass Mailer sends one composed message to many recipients:
one copy per recipient, one merged copy per recipient with every placeholder
replaced by that recipient's value, or copies that carry the addresses in BCC.
Recipients come from vCard contact folders, a text file of addresses, or a
CSV, Excel or Access table. Copies leave through SMTP or the local sendmail.
.
The package holds the mail program corvane, its mass-mailing add-in, the
command-line mailer corvane-send for scripted mailings, and the
add-in's English, German, French, Spanish and Turkish language and help files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the program's own library (libmm_hostapi.so) in the build's program folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${MM_PROGRAM_DIR}")
# Qt finds its window-system plugin and its own translations (file dialogs and standard buttons
# in the add-in's language) at run time; no library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# The help opens in the program's own window; an outside viewer is only for the HelpViewer setting.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mta | mail-transport-agent, xchm | kchmviewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
