# dovrel_embed(TARGET <name> NAMESPACE <ns> HEADER <header> FILES <SYMBOL=path>...)
# Turns files into byte arrays at build time, so nothing is read from disk at run time.
# The generated header declares each SYMBOL as std::span<const std::uint8_t>.
function(dovrel_embed)
    cmake_parse_arguments(ARG "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_TARGET})
    set(header ${out_dir}/${ARG_HEADER})
    set(source ${out_dir}/${ARG_TARGET}.cpp)
    set(inputs)
    set(args)
    foreach(entry IN LISTS ARG_FILES)
        string(REPLACE "=" ";" parts ${entry})
        list(GET parts 0 symbol)
        list(GET parts 1 path)
        get_filename_component(path ${path} ABSOLUTE)
        list(APPEND inputs ${path})
        list(APPEND args ${symbol}=${path})
    endforeach()
    get_filename_component(header_dir ${header} DIRECTORY)
    add_custom_command(
        OUTPUT ${header} ${source}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${header_dir}
        COMMAND dovrel_embed_tool ${header} ${source} ${ARG_HEADER} ${ARG_NAMESPACE} ${args}
        DEPENDS dovrel_embed_tool ${inputs}
        COMMENT "Embedding ${ARG_TARGET}"
        VERBATIM)
    add_library(${ARG_TARGET} STATIC ${source} ${header})
    target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
    target_compile_features(${ARG_TARGET} PUBLIC cxx_std_23)
endfunction()
