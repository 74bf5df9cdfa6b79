# Warnings and language options shared by every target of the project.
add_library(dovrel_options INTERFACE)
target_compile_features(dovrel_options INTERFACE cxx_std_23)
target_compile_options(dovrel_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)

# Warnings are errors when this is the top-level project, never for someone embedding it.
if(PROJECT_IS_TOP_LEVEL)
    option(DOVREL_WARNINGS_AS_ERRORS "Treat warnings as errors" ON)
else()
    option(DOVREL_WARNINGS_AS_ERRORS "Treat warnings as errors" OFF)
endif()
if(DOVREL_WARNINGS_AS_ERRORS)
    target_compile_options(dovrel_options INTERFACE -Werror)
endif()

option(DOVREL_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
if(DOVREL_SANITIZE)
    target_compile_options(dovrel_options INTERFACE -fsanitize=address,undefined
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(dovrel_options INTERFACE -fsanitize=address,undefined)
endif()

if(DOVREL_FUZZ)
    # clang 16 reads libstdc++'s <expected> only when it sees the concepts level g++ reports.
    add_compile_options(-std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined
        -fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
