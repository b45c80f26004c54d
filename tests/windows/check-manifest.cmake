# The zip's manifest.json, which no libobs here reads: it parses as JSON and
# holds the module's name, id and version, and the built-in picture path
# (backslashes and all) in its long description.
# cmake -DMANIFEST=file -DVERSION=x.y.z -DPICTURE=path -P check-manifest.cmake
file(READ "${MANIFEST}" json)
foreach(field display_name id version long_description)
	string(JSON ${field} ERROR_VARIABLE error GET "${json}" ${field})
	if(error)
		message(FATAL_ERROR "${MANIFEST}: ${field}: ${error}")
	endif()
endforeach()
foreach(check "display_name;Green Screen Background" "id;obs-tessaline-plugin"
		"version;${VERSION}")
	list(GET check 0 field)
	list(GET check 1 want)
	if(NOT "${${field}}" STREQUAL "${want}")
		message(FATAL_ERROR
			"${MANIFEST}: ${field} is '${${field}}', want '${want}'")
	endif()
endforeach()
string(FIND "${long_description}" " ${PICTURE} " at)
if(at EQUAL -1)
	message(FATAL_ERROR "${MANIFEST}: long_description lacks ${PICTURE}: "
		"${long_description}")
endif()
message(STATUS "manifest: ${display_name}, ${id} ${version}")
