/*
 * Builds the one contact sheet of the sending view, with a cell for each state. A cell holds a
 * function rather than a widget, so a view exists only once that function is called, and each call
 * makes a fresh one over the core of the shared world. The function then brings the view into its
 * state through the view's own calls: the loaded items first, then a send or a list of problems.
 */
#include "ShareScenes.hpp"

#include "World.hpp"
#include "share/ShareSendView.hpp"
#include "share/ShareViewController.hpp"

namespace velto::gallery {
namespace {

// The view as it is before any items are loaded, with a callback that does nothing. The caller
// takes over the returned pointer.
ShareSendView* sheet() {
  auto* view = new ShareSendView(World::shared().core(), {}, ShareItemLoader(), [] {});
  view->setFixedSize(ShareViewController::width, ShareViewController::height);
  return view;
}

}  // namespace

std::vector<Sheet> shareSheets() {
  const auto loaded = [] {
    auto* view = sheet();
    const std::vector<OutgoingItem> items{
        OutgoingItem{OutgoingItem::File{"/tmp/Holiday.jpg", "Holiday.jpg", 2'400'000, "image/jpeg"}},
        OutgoingItem{OutgoingItem::File{"/tmp/Budget <2026>.ods", "Budget <2026>.ods", 81'000,
                                        "application/vnd.oasis.opendocument.spreadsheet"}},
        OutgoingItem::makeURL("https://example.org/recipes/bread"),
        OutgoingItem::makeText("<b>not bold</b>")};
    // The send below takes the same items the view shows. Its id of 64 'e' characters is one the
    // world announces but has not paired.
    view->showLoaded(items);
    // Nothing answers in the gallery's world: the send stays where it begins.
    view->sender().send(items, std::string(64, 'e'), "Pixel 8");
    return view;
  };
  return {{QStringLiteral("share-sheet"),
           {
               {QStringLiteral("preparing"), [] { return sheet(); }, ShareViewController::width},
               {QStringLiteral("cannot send"),
                [] {
                  auto* view = sheet();
                  // An empty list says that loading has ended with nothing to send, while the
                  // "preparing" cell never calls `showLoaded`.
                  view->showLoaded({});
                  return view;
                },
                ShareViewController::width},
               {QStringLiteral("four items, five devices, one sending"), loaded, ShareViewController::width},
               {QStringLiteral("a file that cannot go named"),
                [] {
                  auto* view = sheet();
                  view->showLoaded({OutgoingItem::makeURL("https://example.org/recipes/bread")});
                  view->setProblems({"\u201cHoliday.jpg\u201d isn't there.",
                                     "\u201cPhotos\u201d is a folder; Velto sends files."});
                  return view;
                },
                ShareViewController::width},
               {QStringLiteral("nothing can go, reason named"),
                [] {
                  auto* view = sheet();
                  view->showLoaded({});
                  view->setProblems({"\u201cBudget.ods\u201d can't be read: Permission denied."});
                  return view;
                },
                ShareViewController::width},
           }}};
}

}  // namespace velto::gallery
