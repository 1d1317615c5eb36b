# A library in areas: each area is a folder with its sources, its headers beside them and its
# tests below, built as an object library that names the areas it stands on. The shared
# library holds the objects of all its areas. Every area is written to areas.txt in the build
# tree (after its library's own line, which libs/CMakeLists.txt writes), where the layering
# test checks that no file includes a header of an area it does not stand on.
set(TARVO_AREAS_FILE ${PROJECT_BINARY_DIR}/areas.txt)
file(WRITE ${TARVO_AREAS_FILE} "")

# tarvo_area(LIB NAME SOURCES src... AREAS areas-of-LIB... LIBS other-targets...)
# The area's object library is LIB_NAME; it links LIBDeps, an interface target the library
# declares with what every area needs.
macro(tarvo_area lib name)
  cmake_parse_arguments(A "" "" "SOURCES;AREAS;LIBS" ${ARGN})
  add_library(${lib}_${name} OBJECT ${A_SOURCES})
  target_link_libraries(${lib}_${name} PUBLIC ${lib}Deps ${A_LIBS})
  tarvo_precompile(${lib}_${name})
  foreach(dep ${A_AREAS})
    target_link_libraries(${lib}_${name} PUBLIC ${lib}_${dep})
  endforeach()
  set_property(GLOBAL PROPERTY TARVO_AREA_DEPS_${lib}_${name} ${A_AREAS})
  set_property(GLOBAL APPEND PROPERTY TARVO_AREAS_${lib} ${name})
  list(JOIN A_AREAS " " joined)
  file(APPEND ${TARVO_AREAS_FILE} "${lib} ${name} ${joined}\n")
endmacro()

# Areas of LIB that the given ones need, with everything they need in turn, as LIB_area.
function(tarvo_area_targets out lib)
  set(result "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo a)
    if(NOT ${lib}_${a} IN_LIST result)
      list(APPEND result ${lib}_${a})
      get_property(deps GLOBAL PROPERTY TARVO_AREA_DEPS_${lib}_${a})
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tarvo_area_test(LIB NAME SOURCES src... AREAS areas... LIBS libs...): a test that links just
# the areas it needs.
function(tarvo_area_test lib name)
  cmake_parse_arguments(T "" "" "SOURCES;AREAS;LIBS" ${ARGN})
  tarvo_area_targets(areas ${lib} ${T_AREAS})
  tarvo_add_test(${name} SOURCES ${T_SOURCES} LIBS ${areas} ${T_LIBS})
endfunction()

# tarvo_area_library(LIB [extra sources...]): the shared library of all LIB's areas.
function(tarvo_area_library lib)
  add_library(${lib} SHARED ${ARGN})
  get_property(areas GLOBAL PROPERTY TARVO_AREAS_${lib})
  foreach(a ${areas})
    target_sources(${lib} PRIVATE $<TARGET_OBJECTS:${lib}_${a}>)
  endforeach()
  target_link_libraries(${lib} PUBLIC ${lib}Deps)
endfunction()
