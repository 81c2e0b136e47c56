# Run by `cpack -G DEB` on the installed tree before it is packed: what a
# Debian package holds beyond the install, and the binaries stripped of
# what Debian strips (the compiler's .comment and .note sections, as
# dh_strip does).
set(tree "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${tree}/share/doc/kelvorin")
foreach(program kelvorin kelvorin-roster)
    execute_process(COMMAND "${CPACK_KELVORIN_STRIP}" --remove-section=.comment
                            --remove-section=.note "${tree}/bin/${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(COPY "${CPACK_KELVORIN_SOURCE_DIR}/packaging/debian/copyright" DESTINATION "${doc}")
execute_process(COMMAND gzip -9 -n -c "${CPACK_KELVORIN_BINARY_DIR}/changelog.Debian"
                OUTPUT_FILE "${doc}/changelog.Debian.gz" COMMAND_ERROR_IS_FATAL ANY)
set(overrides "${tree}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_KELVORIN_SOURCE_DIR}/packaging/debian/lintian-overrides"
     "${overrides}/kelvorin")
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz" "${overrides}/kelvorin"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
