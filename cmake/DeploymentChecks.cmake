# Checks of the deployment values an installer is built with.
#   orv_check_deployment(PREFIX)  checks PREFIX_SERVICE_ENDPOINT, _WEB_SITE,
#                                 _AGREEMENT_SITE and _SIGNING_KEY; stops the
#                                 configuration with a message on a bad one.
#   orv_release_key_hex(PEM OUT)  OUT: the 128 hex characters of the P-256
#                                 public key in the PEM file, or empty when
#                                 PEM is empty; stops on a file that is not
#                                 one.
# A Release build talks to its service over HTTPS only: an http:// endpoint
# is refused unless ORV_ALLOW_PLAIN_HTTP is ON (tests, the demo and the
# benchmarks run a plain-HTTP service on loopback). A Release build for an
# HTTPS service without ORV_RELEASE_PUBLIC_KEY is warned about: it trusts
# whatever that service answers.
#
# Also runs as a script, for tests:
#   cmake -DORV_SERVICE_ENDPOINT=... [-DCMAKE_BUILD_TYPE=Release]
#         [-DORV_ALLOW_PLAIN_HTTP=ON] [-DORV_RELEASE_PUBLIC_KEY=PEM]
#         -P cmake/DeploymentChecks.cmake
function(orv_check_deployment prefix)
  set(endpoint "${${prefix}_SERVICE_ENDPOINT}")
  set(web_site "${${prefix}_WEB_SITE}")
  set(agreement "${${prefix}_AGREEMENT_SITE}")
  set(key "${${prefix}_SIGNING_KEY}")
  foreach(_pair "SERVICE_ENDPOINT;${endpoint}" "AGREEMENT_SITE;${agreement}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _value)
    if(NOT _value MATCHES "^https?://[^ \"]+$")
      message(FATAL_ERROR "${prefix}_${_name} must be an http or https address: '${_value}'")
    endif()
  endforeach()
  if(NOT web_site STREQUAL "" AND NOT web_site MATCHES "^https?://[^ \"]+$")
    message(FATAL_ERROR "${prefix}_WEB_SITE must be empty or an http or https address")
  endif()
  if(NOT endpoint MATCHES "/quill/orv/download$")
    message(FATAL_ERROR "${prefix}_SERVICE_ENDPOINT must end with /quill/orv/download")
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND endpoint MATCHES "^http://" AND
     NOT ORV_ALLOW_PLAIN_HTTP)
    message(FATAL_ERROR "${prefix}_SERVICE_ENDPOINT is plain HTTP in a Release build: "
            "'${endpoint}'. Give an https:// address, or -DORV_ALLOW_PLAIN_HTTP=ON "
            "for a build that only talks to a local test service.")
  endif()
  string(LENGTH "${key}" _key_length)
  if(NOT key MATCHES "^[A-Za-z0-9]+$" OR NOT _key_length EQUAL 22)
    message(FATAL_ERROR "${prefix}_SIGNING_KEY must be 22 letters and digits")
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND endpoint MATCHES "^https://" AND
     "${${prefix}_RELEASE_PUBLIC_KEY}" STREQUAL "")
    message(WARNING "No ${prefix}_RELEASE_PUBLIC_KEY: this installer takes any answer its "
            "HTTPS service gives, signed or not. Give the publisher's release public key "
            "(docs/DEPLOYING.md) so that only releases the publisher signed are installed.")
  endif()
endfunction()

set(_orv_deployment_checks_dir "${CMAKE_CURRENT_LIST_DIR}")
function(orv_release_key_hex pem out)
  if(pem STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  find_program(_orv_python3 NAMES python3 REQUIRED)
  execute_process(
    COMMAND "${_orv_python3}" "${_orv_deployment_checks_dir}/../tools/release_signature.py"
            public-blob "${pem}"
    OUTPUT_VARIABLE _hex ERROR_VARIABLE _why RESULT_VARIABLE _status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  string(LENGTH "${_hex}" _hex_length)
  if(NOT _status EQUAL 0 OR NOT _hex MATCHES "^[0-9a-f]+$" OR NOT _hex_length EQUAL 128)
    message(FATAL_ERROR "ORV_RELEASE_PUBLIC_KEY '${pem}' is not a P-256 public key: ${_why}")
  endif()
  set(${out} "${_hex}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(_name WEB_SITE AGREEMENT_SITE SIGNING_KEY)
    if(NOT DEFINED ORV_${_name})
      set(ORV_${_name} "")
    endif()
  endforeach()
  if(NOT DEFINED ORV_AGREEMENT_SITE OR ORV_AGREEMENT_SITE STREQUAL "")
    set(ORV_AGREEMENT_SITE "https://agreement.invalid")
  endif()
  if(ORV_SIGNING_KEY STREQUAL "")
    set(ORV_SIGNING_KEY "VelmoraDemoKey2026abcd")
  endif()
  orv_check_deployment(ORV)
  if(DEFINED ORV_RELEASE_PUBLIC_KEY)
    orv_release_key_hex("${ORV_RELEASE_PUBLIC_KEY}" _hex)
  endif()
  message(STATUS "deployment values accepted")
endif()
