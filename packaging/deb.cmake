# The Debian package. In a build folder, `cpack -G DEB` (or `cpack`) makes
# pelorid_VERSION-1_ARCH.deb with the binary and its render helper, its systemd unit,
# /etc/default/pelorid, the documents Debian asks for and the deployment examples, its library
# dependencies found by dpkg-shlibdeps.
set(PELORID_DEPLOY_DIR ${PROJECT_SOURCE_DIR}/deploy)

install(TARGETS pelorid RUNTIME DESTINATION bin)
# The render helper, where render::DefaultHelperPath finds it beside bin/: /usr/lib/pelorid.
install(TARGETS pelorid-render RUNTIME DESTINATION lib/pelorid)
install(FILES ${PELORID_DEPLOY_DIR}/systemd/pelorid.service DESTINATION /lib/systemd/system)
install(FILES ${PELORID_DEPLOY_DIR}/systemd/pelorid.default DESTINATION /etc/default
        RENAME pelorid)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/pelorid)

# What Debian asks of every package: the machine-readable copyright file, the changelog and a
# manual page, both compressed at the best level without a time stamp. The manual page's
# settings come from the table the README and --help show.
set(PELORID_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PELORID_MAN_PAGE ${PROJECT_BINARY_DIR}/packaging/pelorid.8)
add_custom_command(OUTPUT ${PELORID_MAN_PAGE} ${PELORID_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND pelorid_settings_doc_tool man ${PROJECT_SOURCE_DIR}/docs/settings.tsv
          ${PELORID_PACKAGING_DIR}/pelorid.8.in ${PROJECT_VERSION} ${PELORID_MAN_PAGE}
  COMMAND gzip -9n -c ${PELORID_MAN_PAGE} > ${PELORID_MAN_PAGE}.gz
  DEPENDS pelorid_settings_doc_tool ${PROJECT_SOURCE_DIR}/docs/settings.tsv
          ${PELORID_PACKAGING_DIR}/pelorid.8.in
  COMMENT "Manual page pelorid(8)")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PELORID_PACKAGING_DIR}/debian/changelog
          > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PELORID_PACKAGING_DIR}/debian/changelog
  COMMENT "Debian changelog")
add_custom_target(pelorid_package_docs ALL
  DEPENDS ${PELORID_MAN_PAGE}.gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PELORID_MAN_PAGE}.gz DESTINATION share/man/man8)
install(FILES ${PELORID_PACKAGING_DIR}/debian/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION share/doc/pelorid)
install(FILES ${PELORID_PACKAGING_DIR}/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME pelorid)
install(FILES ${PELORID_DEPLOY_DIR}/nginx/pelorid.conf
              ${PELORID_DEPLOY_DIR}/prometheus/scrape.yml
              ${PELORID_DEPLOY_DIR}/prometheus/alerts.yml
        DESTINATION share/doc/pelorid/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "pelorid developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTTP service that finds the icons of web sites")
# Lines of the long description stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "pelorid finds the icons a web site declares and the conventional ones,
measures them and answers with the one that best fits a size range (/icon),
a JSON list of all of them (/allicons.json), a small web front, or a
generated letter icon. It refuses to fetch from private, loopback, link-local
or otherwise reserved addresses. It runs as a systemd service configured in
/etc/default/pelorid and exports Prometheus metrics.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "pelorid developers <team@pelorid.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELORID_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Shared libraries come from dpkg-shlibdeps; these are what it cannot see: the CA bundle that
# HTTPS fetches need and the helpers of the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx, prometheus")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
