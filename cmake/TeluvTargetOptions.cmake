# Compiler settings shared by every target of the project.
function(teluv_target_options target)
    # TEMPORARY: clients need C++20 until the case-structure headers compile as C++17.
    target_compile_features(${target} PUBLIC cxx_std_20)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE
        $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" AND NOT TELUV_SANITIZE)
        # A missing dependency shows at link time, not when the host loads us.
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()
