# CALX_SANITIZE applies to everything built in this tree, so that the library, the tests and the tool
# agree on one runtime.
if(CALX_SANITIZE)
  list(JOIN CALX_SANITIZE "," calx_sanitize_list)
  add_compile_options(-fsanitize=${calx_sanitize_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${calx_sanitize_list})
endif()
