// The application manifest read back from the built installer: the common
// controls of the system's current look, no elevation, long paths, drawing
// at every monitor's own scale, and no compatibility section (newer systems
// must keep reporting 6.2).

#include <windows.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct LibraryFreer {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ScopedLibrary = std::unique_ptr<std::remove_pointer<HMODULE>::type, LibraryFreer>;

// The manifest text of the executable named by ORV_INSTALLER_EXE; empty
// when it has none.
std::string ManifestOfInstaller() {
  const char* exe = getenv("ORV_INSTALLER_EXE");
  EXPECT_TRUE(exe) << "ORV_INSTALLER_EXE is not set";
  if (!exe) return std::string();
  ScopedLibrary module(LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE |
                                                        LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  EXPECT_TRUE(module) << "cannot load " << exe << " as data";
  if (!module) return std::string();
  HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  if (!resource) return std::string();
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), resource)));
  return bytes ? std::string(bytes, SizeofResource(module.get(), resource)) : std::string();
}

// The first element named |name| anywhere under |parent|.
const TiXmlElement* FindElement(const TiXmlElement* parent, const std::string& name) {
  for (const TiXmlElement* child = parent->FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    if (child->ValueStr() == name) return child;
    if (const TiXmlElement* found = FindElement(child, name)) return found;
  }
  return nullptr;
}

std::string AttributeOf(const TiXmlElement* element, const char* name) {
  const char* value = element ? element->Attribute(name) : nullptr;
  return value ? value : "";
}

TEST(InstallerManifestTest, DeclaresWhatTheInstallerRelies) {
  std::string text = ManifestOfInstaller();
  ASSERT_FALSE(text.empty()) << "no manifest resource (RT_MANIFEST 1)";
  TiXmlDocument document;
  document.Parse(text.c_str());
  ASSERT_FALSE(document.Error()) << document.ErrorDesc();
  const TiXmlElement* assembly = document.RootElement();
  ASSERT_TRUE(assembly && assembly->ValueStr() == "assembly");

  const TiXmlElement* dependent = FindElement(assembly, "dependentAssembly");
  const TiXmlElement* controls = dependent ? FindElement(dependent, "assemblyIdentity") : nullptr;
  EXPECT_EQ("Microsoft.Windows.Common-Controls", AttributeOf(controls, "name"));
  EXPECT_EQ("6.0.0.0", AttributeOf(controls, "version"));
  EXPECT_EQ("6595b64144ccf1df", AttributeOf(controls, "publicKeyToken"));

  EXPECT_EQ("asInvoker", AttributeOf(FindElement(assembly, "requestedExecutionLevel"), "level"));

  const TiXmlElement* long_paths = FindElement(assembly, "longPathAware");
  ASSERT_TRUE(long_paths);
  EXPECT_STREQ("true", long_paths->GetText());

  // Per-monitor v2, per-monitor before it, system-aware before that.
  const TiXmlElement* awareness = FindElement(assembly, "dpiAwareness");
  ASSERT_TRUE(awareness);
  EXPECT_EQ("http://schemas.microsoft.com/SMI/2016/WindowsSettings",
            AttributeOf(awareness, "xmlns"));
  EXPECT_STREQ("PerMonitorV2, PerMonitor", awareness->GetText());
  const TiXmlElement* aware = FindElement(assembly, "dpiAware");
  ASSERT_TRUE(aware);
  EXPECT_EQ("http://schemas.microsoft.com/SMI/2005/WindowsSettings", AttributeOf(aware, "xmlns"));
  EXPECT_STREQ("true/pm", aware->GetText());

  EXPECT_EQ(nullptr, FindElement(assembly, "compatibility"));
  EXPECT_EQ(nullptr, FindElement(assembly, "supportedOS"));
}

}  // namespace
