# What `cmake --install` puts in place, and the Debian package (`cpack -G DEB` in the build
# folder). The desktop entry starts the program through etatbudget-launcher, which runs it in
# ~/Dozor so that its ..\Dozor\Data_Db is ~/Dozor/Data_Db.
include(GNUInstallDirs)

set(ETB_APP_ID fr.etatbudget.EtatBudget)

install(TARGETS etatbudget etatbudget-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The companion's print helper, which it finds from its own folder (src/tools/CMakeLists.txt).
install(TARGETS etatbudget-table-print RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/etatbudget)
install(PROGRAMS dist/etatbudget-launcher DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES dist/${ETB_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES dist/${ETB_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES dist/etatbudget.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages, compressed as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(ETB_MAN_PAGES etatbudget.1 etatbudget-table.1)
set(ETB_MAN_OUTPUTS)
foreach(page ${ETB_MAN_PAGES})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                     COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/dist/${page} > ${output}
                     DEPENDS ${PROJECT_SOURCE_DIR}/dist/${page} VERBATIM)
  list(APPEND ETB_MAN_OUTPUTS ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ETB_MAN_OUTPUTS})
install(FILES ${ETB_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME etatbudget)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mouvements du budget et état de mouvement budgétaire")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "État budgétaire garde les mouvements d'un budget (chapitre, article, type,\n"
    "montant) dans une table Paradox, les montre dans une grille où on les corrige, et\n"
    "imprime l'état de mouvement budgétaire. La commande etatbudget-table crée la\n"
    "table, y importe des mouvements en CSV et imprime l'état en PDF.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "etatbudget <etatbudget@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries it links, as dpkg-shlibdeps finds them; then what it loads at run time
# without linking: Qt's French texts, the SVG icon engine, the Arial stand-in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libqt6svg6, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf")
include(CPack)
