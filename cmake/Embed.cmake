# kestrove_embed(<target-sources-var> <symbol> <file>)
# Compiles <file> into the program as `extern const unsigned char <symbol>[]`
# and `extern const unsigned long <symbol>_size`.
function(kestrove_embed out_var symbol file)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.c)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${file}")
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()
