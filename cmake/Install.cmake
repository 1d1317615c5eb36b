# What `cmake --install` puts under the prefix, a tree that can be copied to the vehicle as it
# is: the programs and simulators in bin/, the shared libraries (ours and the platform's
# stand-ins the programs link) with versioned names in lib/, their headers and the IDL's
# generated headers in include/, the IDL in share/idl/Tarvo/ and one pkg-config file per
# library in lib/pkgconfig/. An installed program finds the libraries beside its own folder
# ($ORIGIN/../lib), and a library the ones it needs beside itself ($ORIGIN), wherever the tree
# is moved and however deep the library folder lies; the build tree keeps its absolute run
# paths, so that tests run from it.
include(GNUInstallDirs)

set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
# The ORB and the other outside libraries come from the system's own folders.
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)

# The pkg-config packages that stand for the outside libraries linked through
# PkgConfig::<NAME> (cmake/Dependencies.cmake).
set(TARVO_PKG_OMNIORB "omniORB4 omniDynamic4 omniCOS4 omniCOSDynamic4 omnithread4")
set(TARVO_PKG_JSONCPP "jsoncpp")
set(TARVO_PKG_PUGIXML "pugixml")
set(TARVO_PKG_CURL "libcurl")
set(TARVO_PKG_FFTW3 "fftw3")
# The same for the imported targets of find_package, with "::" written as "_".
set(TARVO_PKG_OpenSSL_Crypto "libcrypto")

# What a library links, with what the interface targets among those name in turn (a
# library in areas names its needs through LIBDeps): in out_public what it hands on to its
# users (PUBLIC, INTERFACE), in out_private what stays its own (PRIVATE).
function(tarvo_link_closure target out_public out_private)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  if(NOT interface)
    set(interface "")
  endif()
  set(private "")
  foreach(link ${links})
    if(NOT link IN_LIST interface)
      list(APPEND private ${link})
    endif()
  endforeach()
  foreach(kind interface private)
    set(result "")
    set(todo ${${kind}})
    while(todo)
      list(POP_FRONT todo link)
      if(link IN_LIST result)
        continue()
      endif()
      # An interface target of ours stays in the list: its include folders are the
      # library's own.
      list(APPEND result ${link})
      if(TARGET ${link})
        get_target_property(type ${link} TYPE)
        get_target_property(imported ${link} IMPORTED)
        if(type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
          get_target_property(inner ${link} INTERFACE_LINK_LIBRARIES)
          if(inner)
            list(APPEND todo ${inner})
          endif()
        endif()
      endif()
    endwhile()
    set(${kind} ${result})
  endforeach()
  set(${out_public} ${interface} PARENT_SCOPE)
  set(${out_private} ${private} PARENT_SCOPE)
endfunction()

# How a pkg-config file names one link of a library: a package in out_package (ours or one
# of the outside ones with a pkg-config file), or a linker flag in out_flag (an outside
# library without one, such as boost's); neither for what gives no library of its own.
function(tarvo_pc_link link out_package out_flag)
  set(package "")
  set(flag "")
  string(REPLACE "::" "_" imported_name "${link}")
  if(link MATCHES "^PkgConfig::(.*)$")
    set(name ${CMAKE_MATCH_1})
    if(NOT DEFINED TARVO_PKG_${name})
      message(FATAL_ERROR "${link}: name its pkg-config packages in TARVO_PKG_${name}")
    endif()
    set(package ${TARVO_PKG_${name}})
  elseif(DEFINED TARVO_PKG_${imported_name})
    set(package ${TARVO_PKG_${imported_name}})
  elseif(link STREQUAL "Threads::Threads")
    set(flag "-pthread")
  elseif(TARGET ${link})
    get_target_property(type ${link} TYPE)
    get_target_property(imported ${link} IMPORTED)
    if(NOT imported AND type STREQUAL "SHARED_LIBRARY")
      set(package ${link})
    elseif(imported AND type MATCHES "^(SHARED|STATIC|UNKNOWN)_LIBRARY$")
      foreach(suffix "" _RELEASE _RELWITHDEBINFO _NOCONFIG)
        get_target_property(file ${link} IMPORTED_LOCATION${suffix})
        if(file)
          break()
        endif()
      endforeach()
      if(file MATCHES "/lib([^/]+)\\.(so|a)(\\.[0-9.]*)?$")
        set(flag "-l${CMAKE_MATCH_1}")
      else()
        message(FATAL_ERROR "${link}: no library file to name in a pkg-config file")
      endif()
    endif()
  elseif(link MATCHES "^-")
    set(flag ${link})
  elseif(link MATCHES "^/.*/lib([^/]+)\\.(so|a)(\\.[0-9.]*)?$")
    set(flag "-l${CMAKE_MATCH_1}")
  elseif(link MATCHES "^[A-Za-z0-9_+.-]+$")
    set(flag "-l${link}")
  endif()
  set(${out_package} ${package} PARENT_SCOPE)
  set(${out_flag} ${flag} PARENT_SCOPE)
endfunction()

# The first lines of a pkg-config file in <libdir>/pkgconfig: the prefix from the file's own
# place, as many levels up as the library folder lies deep (lib, or lib/x86_64-linux-gnu as
# GNUInstallDirs gives a /usr prefix on Debian), so that the tree may be moved; a folder given
# as an absolute path stays as it is.
function(tarvo_pc_folders out)
  set(prefix "\${pcfiledir}/..")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(prefix "${CMAKE_INSTALL_PREFIX}")
  else()
    string(REPLACE "/" ";" levels "${CMAKE_INSTALL_LIBDIR}")
    foreach(level ${levels})
      if(level STREQUAL "..")
        message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}: give it without \"..\"")
      elseif(NOT level STREQUAL "." AND NOT level STREQUAL "")
        string(APPEND prefix "/..")
      endif()
    endforeach()
  endif()
  set(text "prefix=${prefix}\n")
  foreach(folder LIBDIR INCLUDEDIR)
    string(TOLOWER ${folder} name)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${folder}}")
      string(APPEND text "${name}=${CMAKE_INSTALL_${folder}}\n")
    else()
      string(APPEND text "${name}=\${prefix}/${CMAKE_INSTALL_${folder}}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# tarvo_install_library(target): a shared library with its SONAME, its headers (include/ of
# its folder, or the headers of its areas) and its pkg-config file. The file hands a user
# what the library's headers need: the packages and outside libraries it links publicly in
# Requires and Libs, the include folders outside this tree that it gives its users (the
# ORB's COS folder); what it links privately in Requires.private and Libs.private.
function(tarvo_install_library target)
  # A program's run path serves only the libraries it names itself, and the linker leaves
  # out those whose symbols it does not call: a library finds its own needs beside itself.
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")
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

  tarvo_link_closure(${target} public private)
  set(cflags "-I\${includedir}")
  if(target STREQUAL "TarvoIdl")
    # The generated headers include each other without their folder.
    string(APPEND cflags " -I\${includedir}/TarvoIdl")
  endif()
  set(include_holders ${target})
  foreach(link ${public})
    if(TARGET ${link})
      get_target_property(type ${link} TYPE)
      get_target_property(imported ${link} IMPORTED)
      if(type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        list(APPEND include_holders ${link})
      endif()
    endif()
  endforeach()
  foreach(holder ${include_holders})
    get_target_property(dirs ${holder} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir ${dirs})
      string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/" in_source)
      string(FIND "${dir}/" "${PROJECT_BINARY_DIR}/" in_build)
      if(dir AND NOT dir MATCHES "\\$<" AND NOT in_source EQUAL 0 AND NOT in_build EQUAL 0)
        string(APPEND cflags " -I${dir}")
      endif()
    endforeach()
  endforeach()
  foreach(kind public private)
    set(packages_${kind} "")
    set(flags_${kind} "")
    foreach(link ${${kind}})
      tarvo_pc_link(${link} package flag)
      list(APPEND packages_${kind} ${package})
      list(APPEND flags_${kind} ${flag})
    endforeach()
  endforeach()
  foreach(list packages_public flags_public packages_private flags_private)
    list(REMOVE_DUPLICATES ${list})
  endforeach()
  # What the users get already needs no second naming as the library's own.
  foreach(kind packages flags)
    if(${kind}_public AND ${kind}_private)
      list(REMOVE_ITEM ${kind}_private ${${kind}_public})
    endif()
  endforeach()
  foreach(list packages_public flags_public packages_private flags_private)
    list(JOIN ${list} " " ${list})
  endforeach()
  tarvo_pc_folders(folders)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc CONTENT
"${folders}
Name: ${target}
Description: Tarvo's ${target} library
Version: ${PROJECT_VERSION}
Requires: ${packages_public}
Requires.private: ${packages_private}
Libs: -L\${libdir} -l${target} ${flags_public}
Libs.private: ${flags_private}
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

# tarvo_install_tree(dir): the install rules for the deliverables below dir (libs/, with
# the stand-ins for the platform's libraries, idl/, programs/, simulators/); tests stay in
# the build tree.
function(tarvo_install_tree dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${dir})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(test ${t} TARVO_TEST)
    if(test)
      continue()
    endif()
    if(type STREQUAL "SHARED_LIBRARY" AND where MATCHES "^(libs|idl)(/|$)")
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
