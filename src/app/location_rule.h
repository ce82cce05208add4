// The rule a typed or pasted install location must pass, and the location
// it stands for. Pure text rules without the platform, so that they can be
// fuzzed on their own.
//
// Thread affinity: none; plain functions.

#ifndef APP_LOCATION_RULE_H_
#define APP_LOCATION_RULE_H_

#include "app/app_layer.h"

#include <string>

// A drive path with one backslash after the colon, no forbidden characters,
// no doubled backslash and no component starting or ending with a dot.
bool IsLocationValid(const std::wstring& text);
// The custom panel's text as a location: one trailing backslash removed.
std::wstring LocationFromText(const std::wstring& text);

#endif  // APP_LOCATION_RULE_H_
