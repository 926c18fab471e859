// A person's click on a row of the sidebar: through the real tree view, where the row is drawn.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>

#include "Window/SidebarViewController.hpp"

namespace quillmere::testing {

/// A real click on the sidebar's row of the version.
inline void clickVersionRow(SidebarViewController& sidebar, const VersionID& id) {
  QTreeView& tree = *sidebar.outline();
  for (QModelIndex index = tree.model()->index(0, 0); index.isValid(); index = tree.indexBelow(index)) {
    const SidebarItem* item = sidebar.item(index);
    if (item->kind != SidebarItem::Kind::version || item->version.id != id) continue;
    tree.scrollTo(index);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(index).center());
    return;
  }
  ADD_FAILURE() << "no sidebar row for the version";
}

}  // namespace quillmere::testing
