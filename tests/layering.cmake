# The layering rule as a table: a quoted #include in a file under the folder
# of a row that starts with one of the row's prefixes runs upwards (or
# sideways) and fails the check. The library's layers, from the bottom:
# platform, common, ks, device, families, frame; src/tooling holds the few
# internal headers the project's tools may use, and of the rest of src/ only
# the COM pointer and object base are theirs (COM written once); the state
# store's file operations are the store's own, not the tools'; zqpctl's
# snapshot lies below its service. The simulator is a device: of the library
# it shares only the set identifiers (ks/sets.h), the interfaces a device
# implements (families/zal/zal_interface.h, platform/device_services.h) and
# zqp_os.h, and lays out its records itself; the tests build the bytes they
# expect the same way, never with the library's records. The devices know
# nothing of the facades above them (sim/facade/) or of the state store; a
# facade uses the store's binding interface (sim/state/binding.h) alone. A
# folder of the form dir/* stands for the files directly in dir. Run with
# cmake -DROOT=<source dir> -P.
#
#   folder              forbidden include prefixes
set(ZQP_LAYER_RULES
  "src/platform        common/ ks/ device/ families/ frame/ tooling/"
  "src/common          ks/ device/ families/ frame/ tooling/"
  "src/ks              device/ families/ frame/ tooling/"
  "src/device          families/ frame/ tooling/"
  "src/families        frame/ tooling/"
  "src/families/cvbs   families/hd/ families/zal/ families/usb/"
  "src/families/hd     families/cvbs/ families/zal/ families/usb/"
  "src/families/usb    families/cvbs/ families/hd/ families/zal/"
  "src/families/zal    families/cvbs/ families/usb/"
  "src/tooling         common/ ks/ families/ frame/"
  "tools               common/bytes.h common/text.h ks/ device/ families/ frame/ platform/ sim/state/platform.h"
  "tools/zqpctl/snapshot serve/"
  "sim                 common/ device/ frame/ tooling/ families/cvbs/ families/hd/ families/usb/ families/zal/zal_records.h families/zal/zal_handler.h ks/ks_access.h ks/property_sets.h platform/files.h platform/unique_any.h"
  "sim/*               sim/facade/ sim/state/"
  "sim/hostile         sim/facade/ sim/state/"
  "sim/facade          sim/state/device_state.h sim/state/keeper.h sim/state/store.h sim/state/platform.h"
  "vcard               device/ families/ frame/ tooling/ ks/ks_access.h ks/property_sets.h platform/"
  "tests               families/cvbs/cvbs_records.h families/hd/hd_records.h families/usb/hid_records.h families/zal/zal_records.h device/device_records.h"
)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source dir> -P layering.cmake")
endif()

set(violations "")
foreach(rule IN LISTS ZQP_LAYER_RULES)
  string(REGEX REPLACE "[ \t]+" ";" fields "${rule}")
  list(POP_FRONT fields folder)
  if(folder MATCHES "/\\*$")
    string(REGEX REPLACE "/\\*$" "" dir "${folder}")
    file(GLOB files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.c")
  else()
    file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.c")
  endif()
  foreach(path IN LISTS files)
    file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      foreach(prefix IN LISTS fields)
        string(FIND "${included}" "${prefix}" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH shown "${ROOT}" "${path}")
          string(APPEND violations "  ${shown} includes \"${included}\" (${folder} may not include ${prefix})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that run against the layers:\n${violations}")
endif()
message(STATUS "layering: every include runs downwards")
