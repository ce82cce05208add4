/*
 * Builds elements from the child nodes of a skin node. Make maps each tag to an element class and
 * picks its layered flag from the creator. CreateElements then gives each new element its scale,
 * lets it read its own node, and hands it to the window's list or to the panel. Tags Make does not
 * know yield null and are passed over, subtree and all.
 */
#include "ui/element_factory.h"

#include <memory>
#include <string>

#include "ui/check_box_ctl.h"
#include "ui/element_list.h"
#include "ui/hyperlink_ctl.h"
#include "ui/layered_edit_ctl.h"
#include "ui/panel_ctl.h"
#include "ui/progress_ctl.h"
#include "ui/static_ctl.h"
#include "ui/tab_ctl.h"
#include "ui/xml_helper.h"

namespace {

std::unique_ptr<CBaseElementCtl> Make(const std::wstring& tag, ElementCreator creator,
                                      HWND host, bool layered, CPanelCtl* panel) {
  // A tab list takes only tabs, each given its owning list, so |panel| must then point at a
  // CTabListCtl.
  if (creator == kCreatorTabList) {
    if (tag != L"tab") return nullptr;
    return std::make_unique<CTabCtl>(host, layered, static_cast<CTabListCtl*>(panel));
  }
  // At window level the flag passed in is ignored for most tags and a fixed one is used instead.
  bool in_panel = creator == kCreatorPanel;
  // Top-level elements are layered except the progress bar; a panel passes
  // on its own flag.
  if (tag == L"button") return std::make_unique<CButtonCtl>(host, in_panel ? layered : true);
  if (tag == L"static") return std::make_unique<CStaticCtl>(host, in_panel ? layered : true);
  if (tag == L"link") return std::make_unique<CHyperLinkCtl>(host, in_panel ? layered : true);
  if (tag == L"panel") return std::make_unique<CPanelCtl>(host, in_panel ? layered : true);
  if (tag == L"checkbox") return std::make_unique<CCheckBoxCtl>(host, in_panel ? layered : true);
  if (tag == L"progress") return std::make_unique<CProgressCtl>(host, in_panel ? layered : false);
  if (tag == L"tablist") return std::make_unique<CTabListCtl>(host, layered);
  if (tag == L"layedit") return std::make_unique<CLayeredEditCtl>(host);
  // A radio button is built only inside a panel, and is never layered.
  if (tag == L"radiobutton" && in_panel) return std::make_unique<CRadioButtonCtl>(host, false);
  return nullptr;
}

}  // namespace

void CreateElements(TiXmlElement* node, ElementCreator creator, HWND host, bool layered,
                    const DisplayScale& scale, CPanelCtl* panel, ElementList* list) {
  for (TiXmlElement* child : CXmlHelper::Children(node)) {
    std::unique_ptr<CBaseElementCtl> element =
        Make(CXmlHelper::Tag(child), creator, host, layered, panel);
    if (!element) continue;
    // Set before LoadAttributes, which reads the node at this scale.
    element->set_scale(scale);
    element->LoadAttributes(child);
    // Window level needs |list|; panels and tab lists need |panel|.
    if (creator == kCreatorWindow) list->Add(std::move(element));
    else panel->AddChild(std::move(element));
  }
}
