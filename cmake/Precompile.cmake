# Compile options of the tests. In RelWithDebInfo they carry line tables only:
# enough for backtraces and sanitizer reports, at a quarter of the object size
# and three quarters of the compile time of full debug information. The
# deliverables keep full debug information; configure Debug to step through a test.
set(TARVO_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)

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

# tarvo_precompile(target): gives a library or a test the shared precompiled
# header of its kind. Programs are a thin main each and go without.
function(tarvo_precompile target)
  if(NOT TARVO_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(test ${target} TARVO_TEST)
  if(test)
    set(holder TarvoPchForTests)
  elseif(type MATCHES "LIBRARY$")
    set(holder TarvoPchForLibraries)
  else()
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  # Through the precompiled header GCC reports boost::function's copy of a
  # captureless lambda as maybe uninitialized: a known false positive.
  target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
endfunction()
