# The project's warning set; a clean build has none.
function(calx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
