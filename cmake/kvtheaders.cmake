# kvt_stage_headers(TARGET): the headers among TARGET's sources become its
# include directory ${CMAKE_BINARY_DIR}/include/TARGET, as symbolic links at
# their repository paths with a leading "src/" dropped, so that
# "RTCM3/rtcm3parser.h" and "kvtutils.h" are found there. Only targets that
# link TARGET see that directory: including a header of a library one does not
# link fails to compile.
function(kvt_stage_headers target)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  # Rebuilt at every configure, so that a header leaving the target leaves its directory too.
  file(REMOVE_RECURSE ${stage})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.h$")
      continue()
    endif()
    get_filename_component(header ${source} ABSOLUTE BASE_DIR ${source_dir})
    # Generated headers are staged at their path in the build tree.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${header} NORMALIZE generated)
    if(generated)
      file(RELATIVE_PATH path ${CMAKE_BINARY_DIR} ${header})
    else()
      file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${header})
    endif()
    string(REGEX REPLACE "^src/" "" path ${path})
    get_filename_component(parent ${stage}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${stage}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()
