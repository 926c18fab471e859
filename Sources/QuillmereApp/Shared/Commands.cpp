/*
 * Maps menu actions to selector names and finds the object that will take an action. Both
 * functions work from their arguments alone and keep no state. The lookup relies on each
 * responder's own respondsTo and neither validates nor performs the action, which is left to the
 * caller.
 */
#include "Shared/Commands.hpp"

namespace quillmere {

const char* selectorName(MenuAction action) {
  // There is no default case, so a compiler that checks switches over enums can point out a newly
  // added action that has no name here.
  switch (action) {
    case MenuAction::orderFrontStandardAboutPanel: return "orderFrontStandardAboutPanel:";
    case MenuAction::terminate: return "terminate:";
    case MenuAction::newCanvas: return "newCanvas:";
    case MenuAction::openProject: return "openProject:";
    case MenuAction::openFolder: return "openFolder:";
    case MenuAction::showStartWindow: return "showStartWindow:";
    case MenuAction::performClose: return "performClose:";
    case MenuAction::saveProject: return "saveProject:";
    case MenuAction::duplicateCanvas: return "duplicateCanvas:";
    case MenuAction::exportPNG: return "exportPNG:";
    case MenuAction::undo: return "undo:";
    case MenuAction::redo: return "redo:";
    // The one name that differs from its enumerator: delete is a C++ keyword and could not be used
    // as one.
    case MenuAction::deleteSelection: return "delete:";
    case MenuAction::selectAll: return "selectAll:";
    case MenuAction::addChild: return "addChild:";
    case MenuAction::insertRectangle: return "insertRectangle:";
    case MenuAction::insertCircle: return "insertCircle:";
    case MenuAction::insertDiamond: return "insertDiamond:";
    case MenuAction::bringToFront: return "bringToFront:";
    case MenuAction::bringForward: return "bringForward:";
    case MenuAction::sendBackward: return "sendBackward:";
    case MenuAction::sendToBack: return "sendToBack:";
    case MenuAction::copyVersion: return "copyVersion:";
    case MenuAction::newBlankVersion: return "newBlankVersion:";
    case MenuAction::renameVersion: return "renameVersion:";
    case MenuAction::deleteVersion: return "deleteVersion:";
    case MenuAction::previousVersion: return "previousVersion:";
    case MenuAction::nextVersion: return "nextVersion:";
    case MenuAction::stopComparing: return "stopComparing:";
    case MenuAction::toggleSidebarPanel: return "toggleSidebarPanel:";
    case MenuAction::toggleSuggestions: return "toggleSuggestions:";
    case MenuAction::zoomIn: return "zoomIn:";
    case MenuAction::zoomOut: return "zoomOut:";
    case MenuAction::zoomToActualSize: return "zoomToActualSize:";
    case MenuAction::zoomToFit: return "zoomToFit:";
    case MenuAction::toggleFrameStats: return "toggleFrameStats:";
    case MenuAction::toggleShortcutHints: return "toggleShortcutHints:";
    case MenuAction::toggleAgentBadges: return "toggleAgentBadges:";
    case MenuAction::toggleColours: return "toggleColours:";
    case MenuAction::chooseFileFormat: return "chooseFileFormat:";
    case MenuAction::toggleFullScreen: return "toggleFullScreen:";
    case MenuAction::performMiniaturize: return "performMiniaturize:";
    case MenuAction::performZoom: return "performZoom:";
    case MenuAction::arrangeInFront: return "arrangeInFront:";
    case MenuAction::showConnectAssistants: return "showConnectAssistants:";
    case MenuAction::openRecent: return "openRecent:";
    case MenuAction::clearRecents: return "clearRecents:";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer; callers then
  // get an empty string, not null.
  return "";
}

// The order of the chain is the priority: with {null, A, B}, where A and B both take the action, A
// is returned and B is never asked. The pointers are borrowed, and the result is one of them.
MenuResponder* firstResponder(const std::vector<MenuResponder*>& chain, MenuAction action) {
  for (MenuResponder* responder : chain) {
    // Null entries are skipped, so a chain may hold gaps. A responder that takes the action ends
    // the search even if its validate would disable the item.
    if (responder && responder->respondsTo(action)) return responder;
  }
  // An empty chain ends here too, so the result must be checked before use.
  return nullptr;
}

}  // namespace quillmere
