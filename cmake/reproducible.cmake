# Every time stamp that the builds and packages hold is the time of the last
# commit, so that two builds of one commit give the same bytes: the PE
# header's link time of freshlist.exe, and the times of the files in the .deb
# and the archives. SOURCE_DATE_EPOCH, as every tool that honours it reads it:
# taken from the environment when set there, else from git.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(FRESHLIST_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE FRESHLIST_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE freshlist_git_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit or checkout configures the build again.
    if(freshlist_git_dir AND EXISTS ${freshlist_git_dir}/logs/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${freshlist_git_dir}/logs/HEAD)
    endif()
  endif()
endif()
if(NOT FRESHLIST_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No commit time (not a git checkout, and no SOURCE_DATE_EPOCH): "
          "the builds hold the time they were made")
  unset(FRESHLIST_SOURCE_DATE_EPOCH)
  return()
endif()

# GNU ld stamps a PE image with SOURCE_DATE_EPOCH when it is set, else with
# the time of the link.
if(WIN32)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${FRESHLIST_SOURCE_DATE_EPOCH})
endif()
