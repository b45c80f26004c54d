# Run by cpack before it builds the .deb. dpkg-shlibdeps bounds libobs by
# the functions the module calls, but libobs also refuses a registration
# record larger than its own: ours grew in libobs 28 (video_get_color_space),
# so the bound is raised to that. Whatever libobs's package is named (libobs0
# on Debian 12, libobs0t64 on 13), dpkg-shlibdeps names it.
#
# The OBS project's own Ubuntu package (its PPA) is one package, obs-studio,
# holding libobs itself (SONAME libobs.so.30, with the libobs.so.0 link the
# module needs): it provides no libobs0 and conflicts with it. So obs-studio
# at the same bound is the alternative; its version is its libobs's, so
# OBS 27 and older are still refused.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
	return()
endif()

# In the package directory's scratch space, so that runs packaging the same
# build into other directories (-B) at once do not share it.
set(dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/deb-shlibdeps")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}/debian")
file(WRITE "${dir}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O "${CPACK_TESSALINE_MODULE}"
	WORKING_DIRECTORY "${dir}"
	OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
	OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
	message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${out}")

if(NOT depends MATCHES "(libobs0[a-z0-9]*) \\(>= ([^)]+)\\)")
	message(FATAL_ERROR "no versioned libobs dependency in: ${depends}")
endif()
set(found "${CMAKE_MATCH_0}")
set(package "${CMAKE_MATCH_1}")
set(bound "${CMAKE_MATCH_2}")
execute_process(COMMAND dpkg --compare-versions "${bound}" lt
	"${CPACK_TESSALINE_MIN_LIBOBS}" RESULT_VARIABLE older)
if(older EQUAL 0)
	set(bound "${CPACK_TESSALINE_MIN_LIBOBS}")
endif()
string(REPLACE "${found}"
	"${package} (>= ${bound}) | obs-studio (>= ${bound})" depends
	"${depends}")

set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
