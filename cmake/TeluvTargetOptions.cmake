# Compiler settings shared by every target of the project.
function(teluv_target_options target)
    # Built as C++20; what a client compiles of ours (the headers) needs C++17 only.
    target_compile_features(${target} PRIVATE cxx_std_20 INTERFACE cxx_std_17)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE
        $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" AND NOT TELUV_SANITIZE)
        # A missing dependency shows at link time, not when the host loads us.
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()
