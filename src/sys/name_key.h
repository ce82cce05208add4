// How Windows tells file names apart, as a key: for a name that comes from
// an archive or a registry value as much as for one on disk. Only the case
// folding is the platform's (sys/text_platform.h); the rest builds anywhere.
//
// Thread affinity: none; plain functions.

#ifndef SYS_NAME_KEY_H_
#define SYS_NAME_KEY_H_

#include <string>

// The file |path| names, as Windows tells names apart: any case; "." and
// empty components, trailing dots and blanks make no difference. Each
// component ends in '\' ("data\a.txt\"); "" for the folder itself.
std::wstring NameKey(const std::wstring& path);

// True when |path| is |folder| itself or lies inside it, as NameKey tells
// names apart ("C:\Games\ORVChina2" is not inside "C:\Games\ORVChina").
bool IsPathInside(const std::wstring& path, const std::wstring& folder);

#endif  // SYS_NAME_KEY_H_
