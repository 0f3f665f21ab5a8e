# sorvani_embed(TARGET SYMBOL FILE): compiles FILE into TARGET as a
# std::string_view named SYMBOL (e.g. sorvani::page_scripts::page_ui),
# regenerated whenever the file changes.
function(sorvani_embed target symbol file)
  string(MAKE_C_IDENTIFIER "${symbol}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_${stem}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS "${file}" ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
