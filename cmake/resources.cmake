# zorvik_embed_resources(<target> <TYPE> <ID> <file> [<TYPE> <ID> <file> ...])
#
# Packs the files into <target>.res with respack and adds it to the linked
# program or shared library as the section ".kvres", which the resource layer
# reads when the module is opened (the null module, for a program reading its
# own). The section is not loaded at run time. Relative files are taken from
# the current source folder.
function(zorvik_embed_resources target)
  list(LENGTH ARGN count)
  math(EXPR rest "${count} % 3")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "zorvik_embed_resources(${target}): expected TYPE ID file triples")
  endif()
  set(res "${CMAKE_CURRENT_BINARY_DIR}/${target}.res")
  set(args)
  set(files)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET ARGN ${i} type)
    list(GET ARGN ${j} id)
    list(GET ARGN ${k} file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND args "${type}" "${id}" "${file}")
    list(APPEND files "${file}")
  endforeach()
  add_custom_command(OUTPUT "${res}"
    COMMAND respack "${res}" ${args}
    DEPENDS respack ${files}
    COMMENT "Packing the resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_resources DEPENDS "${res}")
  add_dependencies(${target} ${target}_resources)
  # A changed resource file relinks the target, which embeds it again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${res}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --add-section ".kvres=${res}"
            --set-section-flags ".kvres=noload,readonly" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

# zorvik_embed_description(<target> <generator> <stem> <ID>)
#
# Runs the description generator `<generator> <folder>`, which writes
# <stem>.zorv, .ztds, .zstr and .ztid into the current binary folder, and
# packs the four into <target> as the resources of number <ID>, as an
# application carries its compiled description.
function(zorvik_embed_description target generator stem id)
  set(bin "${CMAKE_CURRENT_BINARY_DIR}")
  set(args)
  set(files)
  foreach(type ZORV ZTDS ZSTR ZTID)
    string(TOLOWER "${type}" extension)
    list(APPEND files "${bin}/${stem}.${extension}")
    list(APPEND args ${type} ${id} "${bin}/${stem}.${extension}")
  endforeach()
  add_custom_command(OUTPUT ${files}
    COMMAND ${generator} "${bin}"
    DEPENDS ${generator} VERBATIM)
  zorvik_embed_resources(${target} ${args})
endfunction()
