# Empties the tests' home folders and makes each one afresh with its XDG
# folders; the runtime folder gets mode 0700 as the XDG rules require.
# Arguments: ROOT (the folder holding them all), HOMES ("|"-separated).
file(REMOVE_RECURSE ${ROOT})
string(REPLACE "|" ";" _homes "${HOMES}")
foreach(_home ${_homes})
  file(MAKE_DIRECTORY ${_home}/config ${_home}/data ${_home}/cache ${_home}/run)
  file(CHMOD ${_home}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
