# Compile options of the tests. In RelWithDebInfo they carry line tables only:
# enough for backtraces and sanitizer reports, at a quarter of the object size
# and three quarters of the compile time of full debug information. The
# deliverables keep full debug information; configure Debug to step through a test.
# A test's own code is optimized lightly (-Og): the code under test is compiled as
# shipped, and -O2 on the test code nearly doubles its compile time for nothing.
set(TARVO_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1> $<$<CONFIG:RelWithDebInfo>:-Og>)

option(TARVO_PCH "Precompile the heavy outside headers, shared by the targets of one kind" ON)

# GCC takes a precompiled header only under the flags it was made with, and each
# is about 300 MB, so there is one per kind of target, made by a holder target
# that nothing links: libraries (-fPIC) and tests (-fPIE, test options).
if(TARVO_PCH)
  set(pch_header ${PROJECT_SOURCE_DIR}/cmake/TarvoPch.h)
  # The same outside libraries as the framework, so that their definitions
  # (BOOST_*_DYN_LINK) match those of the targets that reuse the header.
  set(pch_libs PkgConfig::OMNIORB Boost::thread Boost::date_time Boost::filesystem
      Boost::system Boost::serialization Boost::iostreams Threads::Threads)

  add_library(TarvoPchForLibraries OBJECT ${PROJECT_SOURCE_DIR}/cmake/TarvoPch.cpp)
  target_link_libraries(TarvoPchForLibraries PRIVATE ${pch_libs})
  target_precompile_headers(TarvoPchForLibraries PRIVATE ${pch_header})

  add_library(TarvoPchForTests OBJECT ${PROJECT_SOURCE_DIR}/cmake/TarvoPch.cpp)
  set_target_properties(TarvoPchForTests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(TarvoPchForTests PRIVATE -fPIE ${TARVO_TEST_COMPILE_OPTIONS})
  target_link_libraries(TarvoPchForTests PRIVATE ${pch_libs} GTest::gtest)
  target_precompile_headers(TarvoPchForTests PRIVATE ${pch_header})

endif()

# tarvo_precompile(target): gives a library, program or test the shared precompiled
# header of its kind. A program's own sources are compiled as a library's (-fPIC, which a
# position-independent executable takes as well), so that they share the libraries' header
# rather than a third one.
function(tarvo_precompile target)
  if(NOT TARVO_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(test ${target} TARVO_TEST)
  if(test)
    set(holder TarvoPchForTests)
  elseif(type MATCHES "^(STATIC|SHARED|OBJECT|MODULE)_LIBRARY$")
    set(holder TarvoPchForLibraries)
  elseif(type STREQUAL "EXECUTABLE")
    set(holder TarvoPchForLibraries)
    target_compile_options(${target} PRIVATE -fPIC)
  else()
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  # Through the precompiled header GCC reports boost::function's copy of a
  # captureless lambda as maybe uninitialized: a known false positive. GCC's own warning:
  # clang (the fuzz build) knows no such option and would warn about it.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endfunction()

# Whether the target builds on the framework, directly or through what it links: only
# those see the outside headers and definitions the shared header was made with. Past the
# target itself only what a library hands on counts: a static library's private links
# ($<LINK_ONLY:...>) give their users objects to link but no definitions.
function(tarvo_builds_on_framework target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo "")
  endif()
  set(seen ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL "TarvoFrameworkDeps")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# tarvo_precompile_tree(dir): the shared precompiled header for every library and test
# below dir that builds on the framework and has none yet. Even a single source pays:
# the header is made once for all of them.
function(tarvo_precompile_tree dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    if(reuse OR own OR t MATCHES "^TarvoPchFor")
      continue()
    endif()
    tarvo_builds_on_framework(${t} framework)
    if(framework)
      tarvo_precompile(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarvo_precompile_tree(${sub})
  endforeach()
endfunction()
