# Copies every file of the repository's data directory into the game root's data directory unless
# a file of that name is already there: a copy an operator edited, or one the server wrote, stays.
#
#   cmake -DSOURCE=<repository data dir> -DDESTINATION=<game root data dir> -P install_missing_data.cmake
file(GLOB_RECURSE data_files RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(relative IN LISTS data_files)
  set(target "${DESTINATION}/${relative}")
  if(NOT EXISTS "${target}")
    get_filename_component(target_dir "${target}" DIRECTORY)
    file(MAKE_DIRECTORY "${target_dir}")
    file(COPY_FILE "${SOURCE}/${relative}" "${target}")
    message(STATUS "Installed data/${relative}")
  endif()
endforeach()
