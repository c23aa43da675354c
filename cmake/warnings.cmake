# The project's warning set; a clean build has none, and CI (CALX_WERROR) keeps it so.
function(calx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${CALX_WERROR}>:-Werror>)
endfunction()
