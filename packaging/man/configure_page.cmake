# cmake -DTEMPLATE=<page> -DKEYS=<key section> -DOUTPUT=<page> -DPROJECT_VERSION=<v> -P configure_page.cmake
#
# Configures a manual page whose key section is only known once the build
# has run tavrin_man_keys: @TAVRIN_MAN_KEYS@ in the page becomes that file.
file(READ "${KEYS}" TAVRIN_MAN_KEYS)
string(REGEX REPLACE "\n$" "" TAVRIN_MAN_KEYS "${TAVRIN_MAN_KEYS}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
