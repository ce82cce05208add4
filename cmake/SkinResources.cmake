# The skin images as the resource scripts embed them: every PNG of
# res/images recompressed losslessly by optipng (the same pixels in fewer
# bytes) into build/generated/res/images, found there before res/.
#
#   orv_use_skin_resources(TARGET RC_FILE)
#     TARGET's resource script RC_FILE includes skin_resources.rc.

find_program(ORV_OPTIPNG optipng REQUIRED)

set(ORV_SKIN_RESOURCE_DIR "${CMAKE_BINARY_DIR}/generated/res")
file(GLOB ORV_SKIN_PNGS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/res/images/*.png")
set(ORV_OPTIMIZED_PNGS)
foreach(png ${ORV_SKIN_PNGS})
  get_filename_component(name "${png}" NAME)
  set(out "${ORV_SKIN_RESOURCE_DIR}/images/${name}")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${ORV_SKIN_RESOURCE_DIR}/images"
    COMMAND "${ORV_OPTIPNG}" -quiet -o5 -strip all -clobber -out "${out}" "${png}"
    DEPENDS "${png}" VERBATIM)
  list(APPEND ORV_OPTIMIZED_PNGS "${out}")
endforeach()
add_custom_target(orv_skin_images DEPENDS ${ORV_OPTIMIZED_PNGS})

file(GLOB ORV_RESOURCE_FILES CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/res/images/*" "${PROJECT_SOURCE_DIR}/res/skins/*.xml"
  "${PROJECT_SOURCE_DIR}/res/*.rc")

function(orv_use_skin_resources target rc_file)
  add_dependencies(${target} orv_skin_images)
  target_include_directories(${target} PRIVATE "${ORV_SKIN_RESOURCE_DIR}"
                             "${PROJECT_SOURCE_DIR}/res")
  set_property(SOURCE "${rc_file}" APPEND PROPERTY
    OBJECT_DEPENDS ${ORV_RESOURCE_FILES} ${ORV_OPTIMIZED_PNGS})
endfunction()
