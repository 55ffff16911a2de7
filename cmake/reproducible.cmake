# The same bytes from any checkout: no build path in the objects, and no link
# time in the Windows image (with MSVC's linker, whose image always has a
# time stamp, one made of the image's own hash).
if(MSVC)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:/Brepro>)
  add_link_options(/Brepro)
else()
  # The build folder, often inside the sources, comes last to win.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
