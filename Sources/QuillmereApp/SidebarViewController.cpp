/*
 * Shows the sidebar as one bold title naming the selected tab. The choice lives in the application
 * preferences, not in a member: select() writes it and then updates the title, while the
 * constructor and isShowingVersions() read it back through storedTab().
 */
#include "SidebarViewController.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/PreferencesFile.hpp"

namespace quillmere {

SidebarViewController::SidebarViewController(VersionsController&, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  QFont font = title_->font();
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  layout->addWidget(title_);
  layout->addStretch();
  showTab(storedTab());
}

SidebarTab SidebarViewController::storedTab() {
  const auto preferences = ProjectDirectory::defaults();
  return sidebarTabFromPreference(preferences ? preferences->integer("sidebarTab") : std::nullopt);
}

void SidebarViewController::select(SidebarTab tab) {
  // Without a preferences store the title still changes, but storedTab() goes on giving its
  // fallback tab.
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set("sidebarTab", static_cast<std::int64_t>(tab));
  showTab(tab);
}

void SidebarViewController::showTab(SidebarTab tab) {
  title_->setText(tab == SidebarTab::files ? "Files" : "Versions");
}

bool SidebarViewController::isShowingVersions() const {
  return storedTab() == SidebarTab::versions;
}

}  // namespace quillmere
