# The sanitizers a build asks for, named once: every compile and every link
# of the tree gets the same set, and a finding stops the program.
set(PALINDROMES_SANITIZERS "" CACHE STRING
    "The sanitizers of every compile and link, as -fsanitize= takes them; none if empty")
if(PALINDROMES_SANITIZERS)
  if(MSVC)
    message(FATAL_ERROR "PALINDROMES_SANITIZERS takes GCC's and Clang's -fsanitize= names, not MSVC's.")
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${PALINDROMES_SANITIZERS}>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-fno-sanitize-recover=all>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-fno-omit-frame-pointer>")
  add_link_options(-fsanitize=${PALINDROMES_SANITIZERS})
endif()
