# Run as a script (cmake -DJOIN_OUT=out -DJOIN_IN="a;b" -P cmake_helpers.cmake): writes the
# files of JOIN_IN one after the other into JOIN_OUT (shader preludes).
if(CMAKE_SCRIPT_MODE_FILE)
  set(joined "")
  foreach(f ${JOIN_IN})
    file(READ "${f}" part)
    string(APPEND joined "${part}")
  endforeach()
  file(WRITE "${JOIN_OUT}" "${joined}")
  return()
endif()

# orvel_pch_holder(name STATIC|EXECUTABLE HEADERS h1 h2 ... [LIBS ...]): a target of one empty
# source that precompiles the headers, for others built with the same flags to take with
# `target_precompile_headers(... REUSE_FROM name)`. Libraries are position-independent code and
# programs position-independent executables, which cannot share one header.
function(orvel_pch_holder name kind)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
  if(kind STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT "${source}" CONTENT "int main() { return 0; }\n")
    add_executable(${name} "${source}")
  else()
    file(CONFIGURE OUTPUT "${source}" CONTENT "")
    add_library(${name} STATIC "${source}")
  endif()
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# orvel_skip_pch(file ...): sources of the current folder's targets that read their headers
# themselves. With a precompiled header, GCC 12 warns falsely of copies out of bounds inside
# std::string's code (-Warray-bounds) in a few sources, though the same headers read as text give
# no warning.
function(orvel_skip_pch)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# orvel_glob_library(name DIRS d1 d2 ... [EXCLUDE regex] LIBS ...):
# a static library of every .cpp below the given folders (an INTERFACE library while
# there are none yet), so that adding a source file needs no CMake edit.
function(orvel_glob_library name)
  cmake_parse_arguments(G "" "EXCLUDE" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(d ${G_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND sources ${s})
  endforeach()
  if(G_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${G_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${G_LIBS})
    if(ORVEL_PCH)
      target_precompile_headers(${name} REUSE_FROM orvel_std_pch)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${G_LIBS})
  endif()
endfunction()

# orvel_spirv(target SOURCES a.vert b.frag ... [PRELUDE file] [DEFINES NAME=V ...]): compiles
# GLSL shaders to SPIR-V for Vulkan 1.1 at build time with glslang, each after the PRELUDE when
# one is given (its #version line and the macros a shared source expects); each becomes a header
# `<file name>.spv.h` (dots turned into underscores: `a_vert_spv`, an array of uint32_t words)
# in the target's generated include folder `spirv/`.
function(orvel_spirv target)
  cmake_parse_arguments(S "" "PRELUDE" "SOURCES;DEFINES" ${ARGN})
  find_program(ORVEL_GLSLANG glslangValidator REQUIRED)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/spirv_${target}")
  file(MAKE_DIRECTORY "${out_dir}/spirv")
  set(defines "")
  foreach(d ${S_DEFINES})
    list(APPEND defines "-D${d}")
  endforeach()
  set(headers "")
  foreach(src ${S_SOURCES})
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(name "${src}" NAME)
    if(name MATCHES "\\.vert")
      set(stage vert)
    elseif(name MATCHES "\\.frag")
      set(stage frag)
    else()
      message(FATAL_ERROR "orvel_spirv: ${name} is neither a .vert nor a .frag shader")
    endif()
    string(REGEX REPLACE "\\.glsl$" "" base "${name}")
    string(REPLACE "." "_" var "${base}_spv")
    set(header "${out_dir}/spirv/${base}.spv.h")
    set(input "${abs}")
    set(join "")
    if(S_PRELUDE)
      get_filename_component(prelude "${S_PRELUDE}" ABSOLUTE)
      set(input "${out_dir}/${base}.glsl")
      set(join COMMAND ${CMAKE_COMMAND} "-DJOIN_IN=${prelude}\;${abs}" "-DJOIN_OUT=${input}"
                       -P "${CMAKE_SOURCE_DIR}/cmake_helpers.cmake")
    endif()
    add_custom_command(OUTPUT "${header}"
      ${join}
      COMMAND ${ORVEL_GLSLANG} -V --target-env vulkan1.1 -S ${stage} ${defines} --vn ${var}
              -o "${header}" "${input}"
      DEPENDS "${abs}" ${prelude} "${CMAKE_SOURCE_DIR}/cmake_helpers.cmake" VERBATIM
      COMMENT "SPIR-V ${name}")
    list(APPEND headers "${header}")
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE "${out_dir}")
endfunction()

# orvel_forbid_headers(DIRS d1 d2 ... [ALLOW h1 h2 ...] TARGETS t1 t2 ...): the targets' sources
# may reach no header of those folders but the ALLOW ones, directly or through another header.
# Each such header is shadowed, for these targets alone, by a file of the same path that stops
# the compile: the engine's sources build without the GUI's headers, so that an edit of the GUI
# never rebuilds the engine. Folders and headers are given from the repository root, as
# includes are written.
function(orvel_forbid_headers)
  cmake_parse_arguments(F "" "" "DIRS;ALLOW;TARGETS" ${ARGN})
  set(fence "${CMAKE_BINARY_DIR}/forbidden_headers")
  file(REMOVE_RECURSE "${fence}") # a header allowed since, or gone, leaves no stale copy
  foreach(d ${F_DIRS})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${d}/*.h)
    if(F_ALLOW)
      list(REMOVE_ITEM headers ${F_ALLOW})
    endif()
    foreach(h ${headers})
      file(CONFIGURE OUTPUT "${fence}/${h}" CONTENT
           "#error \"${h} is a header of ${d}/, which the engine's sources do not include\"\n")
    endforeach()
  endforeach()
  foreach(t ${F_TARGETS})
    target_include_directories(${t} BEFORE PRIVATE "${fence}")
  endforeach()
endfunction()
