pkg_check_modules(FFTW3 QUIET IMPORTED_TARGET fftw3)
if(FFTW3_FOUND)
  tarvo_add_bench(nereon_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/NereonBench.cpp
    LIBS NereonCore PkgConfig::FFTW3)
else()
  message(STATUS "FFTW not found: the wave-analysis benchmark is not built")
endif()
