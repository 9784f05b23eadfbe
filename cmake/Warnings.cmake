# vexa_warnings(target): the warning level every target of ours builds with.
function(vexa_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
endfunction()
