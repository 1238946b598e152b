# HLSL sources become shader files at build time. The profile comes from the name's suffix:
# NAME_vs.hlsl -> vs_5_0, NAME_ps.hlsl -> ps_5_0, NAME_cs.hlsl -> cs_5_0; the entry is `main`.
# Files ending in .hlsli are includes and are not compiled by themselves.
function(orvo_add_shaders target source_dir output_dir)
  file(GLOB sources CONFIGURE_DEPENDS ${source_dir}/*.hlsl)
  file(GLOB includes CONFIGURE_DEPENDS ${source_dir}/*.hlsli)
  set(outputs)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX MATCH "_(vs|ps|cs)$" suffix ${name})
    if(NOT suffix)
      message(FATAL_ERROR "${src}: shader names end in _vs, _ps or _cs")
    endif()
    string(SUBSTRING ${suffix} 1 2 stage)
    set(out ${output_dir}/${name}.shader)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E env ORVO_CACHE=${ORVO_CACHE}
        ${CMAKE_SOURCE_DIR}/tools/hlsl-compile ${stage}_5_0 ${src} ${out}
      DEPENDS ${src} ${includes} ${CMAKE_SOURCE_DIR}/tools/hlsl-compile
      COMMENT "Compiling shader ${name}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
