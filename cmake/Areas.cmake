# A library in areas: each area is a folder with its sources, its headers beside them and its
# tests below, built as an object library that names the areas it stands on. The shared
# library holds the objects of all its areas. Every area is written to areas.txt in the build
# tree (after its library's own line, which libs/CMakeLists.txt writes), and, once every
# target is declared, what each library and each area links (tarvo_write_layers), where the
# layering test checks that no file includes a header of a library or an area it does not
# stand on.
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

# tarvo_area_folder(LIB NAME): a folder of LIB that is no area and holds none of its code (its
# IDL, say). The layering test takes a file in any other folder of LIB but an area or tests/
# for a fault.
function(tarvo_area_folder lib name)
  file(APPEND ${TARVO_AREAS_FILE} "${lib} ${name}/\n")
endfunction()

# What of our libraries a target is: LIB/AREA for the object library of an area, the areas
# whose objects it holds for a library made of areas (LIB/AREA each), LIB for any other target
# declared in libs/LIB; nothing for a target declared outside libs/.
function(tarvo_layers_of out target)
  set(result "")
  get_property(libraries GLOBAL PROPERTY TARVO_LIBRARIES)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR}/libs ${dir})
  string(REGEX MATCH "^[^/]+" lib "${where}")
  if(lib IN_LIST libraries)
    get_property(areas GLOBAL PROPERTY TARVO_AREAS_${lib})
    if(target MATCHES "^${lib}_(.+)$" AND CMAKE_MATCH_1 IN_LIST areas)
      set(result ${lib}/${CMAKE_MATCH_1})
    else()
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<TARGET_OBJECTS:${lib}_(.+)>$" AND CMAKE_MATCH_1 IN_LIST areas)
          list(APPEND result ${lib}/${CMAKE_MATCH_1})
        endif()
      endforeach()
      # All of its library's areas, or a target that holds none of them: the whole library.
      list(LENGTH result held)
      list(LENGTH areas all)
      if(held EQUAL all OR held EQUAL 0)
        set(result ${lib})
      endif()
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# What a target may use of our libraries: the layers (tarvo_layers_of) of every target it
# links, and of every target those bring PUBLIC or INTERFACE, transitively.
function(tarvo_used_layers out target)
  set(result "")
  set(seen "")
  get_target_property(todo ${target} LINK_LIBRARIES)
  while(todo)
    list(POP_FRONT todo item)
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(item ${CMAKE_MATCH_1})
    elseif(item MATCHES "\\$<")
      message(FATAL_ERROR "${target} links \"${item}\", a generator expression the layering test "
        "cannot read: name the target plainly in target_link_libraries")
    endif()
    # Items that name no target (system libraries such as rt, flags) and the markers CMake
    # adds for links made from another folder ("::@...") bring nothing of ours.
    if(item MATCHES "^::@" OR NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    tarvo_layers_of(layers ${item})
    list(APPEND result ${layers})
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES result)
  # An area says nothing more beside the whole of its library.
  foreach(layer IN LISTS result)
    if(layer MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST result)
      list(REMOVE_ITEM result ${layer})
    endif()
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes to areas.txt, for each library of libs/CMakeLists.txt (its target named as its
# folder) and each of its areas, what it uses of the other libraries: "LIB: USED..." and
# "LIB/AREA: USED...". Called once every target is declared, so that the links read are all.
function(tarvo_write_layers)
  get_property(libraries GLOBAL PROPERTY TARVO_LIBRARIES)
  foreach(lib IN LISTS libraries)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "libs/${lib} declares no library named ${lib}: a folder of libs/ is "
        "one library, named as it")
    endif()
    get_property(areas GLOBAL PROPERTY TARVO_AREAS_${lib})
    foreach(name IN ITEMS ${lib} LISTS areas)
      set(target ${lib}_${name})
      set(key ${lib}/${name})
      if(name STREQUAL lib)
        set(target ${lib})
        set(key ${lib})
      endif()
      tarvo_used_layers(used ${target})
      # Its own library's areas are judged by what the areas name (AREAS), not by links.
      list(FILTER used EXCLUDE REGEX "^${lib}(/|$)")
      list(JOIN used " " joined)
      file(APPEND ${TARVO_AREAS_FILE} "${key}: ${joined}\n")
    endforeach()
  endforeach()
endfunction()
