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
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${G_LIBS})
  endif()
endfunction()

# orvel_spirv(target SOURCES a.vert b.frag ... [DEFINES NAME=V ...]): compiles GLSL shaders to
# SPIR-V for Vulkan 1.1 at build time with glslang; each becomes a header `<file name>.spv.h`
# (dots turned into underscores: `a_vert_spv`, an array of uint32_t words) in the target's
# generated include folder `spirv/`.
function(orvel_spirv target)
  cmake_parse_arguments(S "" "" "SOURCES;DEFINES" ${ARGN})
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
    add_custom_command(OUTPUT "${header}"
      COMMAND ${ORVEL_GLSLANG} -V --target-env vulkan1.1 -S ${stage} ${defines} --vn ${var}
              -o "${header}" "${abs}"
      DEPENDS "${abs}" VERBATIM
      COMMENT "SPIR-V ${name}")
    list(APPEND headers "${header}")
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE "${out_dir}")
endfunction()
