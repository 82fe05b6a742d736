# Debian's own layout of the package, made by CPack in the package's staging
# tree after the install rules have run (CPACK_PRE_BUILD_SCRIPTS): manual
# pages and changelog compressed, and a machine-readable copyright file.

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc_dir ${root}/share/doc/${CPACK_PACKAGE_NAME})

# -n leaves the name and time out of the header: the same files make the same package.
function(compress file)
  execute_process(COMMAND gzip -9n ${file} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${result}")
  endif()
endfunction()

# Files written here, and every directory of the tree (the install rules make
# them too), would otherwise take their modes from the builder's umask.
function(write_doc name text)
  file(WRITE ${doc_dir}/${name} "${text}")
  file(CHMOD ${doc_dir}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(open_directories)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  # Only the directories: the files keep the modes their install rules gave them.
  file(CHMOD ${root} ${entries} DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# The text of `path` into `var`, refused unless it matches `pattern`; the
# pattern's groups come back as CMAKE_MATCH_1 and CMAKE_MATCH_2.
function(read_expecting var path pattern complaint)
  file(READ ${path} text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${path} ${complaint}")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
  set(CMAKE_MATCH_1 "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(CMAKE_MATCH_2 "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

function(compress_pages)
  file(GLOB pages ${root}/${CPACK_QX_MANUAL_DIR}/*.1)
  if(NOT pages)
    message(FATAL_ERROR "no manual page in ${root}/${CPACK_QX_MANUAL_DIR}")
  endif()
  foreach(page IN LISTS pages)
    compress(${page})
  endforeach()
endfunction()

# A new version without its entry would ship the old entry as the newest.
function(add_changelog)
  read_expecting(changelog ${CPACK_QX_CHANGELOG} "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) "
    "does not open with an entry for ${CPACK_PACKAGE_VERSION}")
  write_doc(changelog "${changelog}")
  compress(${doc_dir}/changelog)
endfunction()

# Debian's copyright format 1.0, with the holder and the terms of LICENSE;
# Debian calls the MIT licence Expat.
function(add_copyright)
  read_expecting(licence ${CPACK_QX_LICENSE} "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$"
    "has no copyright line followed by the terms")
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" terms)
  # Every line of a field's text is indented, and an empty one is written " .".
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  write_doc(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: QX Utilities

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${terms}
")
endfunction()

compress_pages()
file(MAKE_DIRECTORY ${doc_dir})
add_changelog()
add_copyright()
open_directories()
