# What `cmake --install` puts under the prefix, a tree that can be copied to the vehicle as it
# is: the programs and simulators in bin/, the shared libraries (ours and the platform's
# stand-ins the programs link) with versioned names in lib/, their headers and the IDL's
# generated headers in include/, the IDL in share/idl/Tarvo/ and one pkg-config file per
# library in lib/pkgconfig/. An installed binary finds the libraries beside its own folder
# ($ORIGIN/../lib), wherever the tree is moved; the build tree keeps its absolute run paths,
# so that tests run from it.
include(GNUInstallDirs)

set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
# The ORB and the other outside libraries come from the system's own folders.
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)

# Requires: of a pkg-config file for the outside libraries a library links.
set(TARVO_PKG_OMNIORB "omniORB4 omniDynamic4 omniCOS4 omniCOSDynamic4 omnithread4")
set(TARVO_PKG_JSONCPP "jsoncpp")
set(TARVO_PKG_PUGIXML "pugixml")
set(TARVO_PKG_CURL "libcurl")

# tarvo_install_library(target): a shared library with its SONAME, its headers (include/ of
# its folder, or the headers of its areas) and its pkg-config file.
function(tarvo_install_library target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY TARVO_INSTALLED_TARGETS ${target})
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(IS_DIRECTORY ${source_dir}/include)
    install(DIRECTORY ${source_dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  else()
    # A library in areas: its headers lie beside the sources, under the library's name.
    get_filename_component(folder ${source_dir} NAME)
    install(DIRECTORY ${source_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
            FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE PATTERN "idl" EXCLUDE)
  endif()
  set(requires "")
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  # A library in areas names what it needs through an interface target (LIBDeps): look
  # inside it.
  set(all ${links} ${interface})
  foreach(link ${links} ${interface})
    if(TARGET ${link})
      get_target_property(type ${link} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(inner ${link} INTERFACE_LINK_LIBRARIES)
        if(inner)
          list(APPEND all ${inner})
        endif()
      endif()
    endif()
  endforeach()
  foreach(link ${all})
    if(link MATCHES "^PkgConfig::(.*)$" AND DEFINED TARVO_PKG_${CMAKE_MATCH_1})
      list(APPEND requires ${TARVO_PKG_${CMAKE_MATCH_1}})
    elseif(TARGET ${link})
      get_target_property(type ${link} TYPE)
      get_target_property(imported ${link} IMPORTED)
      if(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
        list(APPEND requires ${link})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES requires)
  list(JOIN requires " " requires)
  set(cflags "-I\${includedir}")
  if(target STREQUAL "TarvoIdl")
    # The generated headers include each other without their folder.
    string(APPEND cflags " -I\${includedir}/TarvoIdl")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc CONTENT
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${target}
Description: Tarvo's ${target} library
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -l${target}
Cflags: ${cflags}
")
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# Whether every source of the target lies in a tests/ folder: a helper of a test, not a
# deliverable.
function(tarvo_is_test_helper target out)
  get_target_property(sources ${target} SOURCES)
  set(${out} FALSE PARENT_SCOPE)
  foreach(source ${sources})
    if(NOT source MATCHES "(^|/)tests/")
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# tarvo_install_tree(dir): the install rules for the deliverables below dir (libs/, idl/,
# programs/, simulators/ and the platform's libraries); tests stay in the build tree.
function(tarvo_install_tree dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${dir})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(test ${t} TARVO_TEST)
    if(test)
      continue()
    endif()
    if(type STREQUAL "SHARED_LIBRARY" AND where MATCHES "^(libs|idl|platform)(/|$)")
      tarvo_install_library(${t})
    elseif(type STREQUAL "EXECUTABLE" AND where MATCHES "^(programs|simulators)(/|$)")
      tarvo_is_test_helper(${t} helper)
      if(NOT helper)
        install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        set_property(GLOBAL APPEND PROPERTY TARVO_INSTALLED_TARGETS ${t})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarvo_install_tree(${sub})
  endforeach()
endfunction()

# The IDL with the headers omniidl makes of it.
function(tarvo_install_idl)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/idl/generated/TarvoIdl
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hh")
  install(FILES ${PROJECT_SOURCE_DIR}/idl/all.idl DESTINATION ${CMAKE_INSTALL_DATADIR}/idl/Tarvo)
endfunction()
